// The recording MidiOut for tests: instead of a device, every call is kept
// with the player's sequencer tick and clock millisecond, and the music
// clock, at that moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MidiPlayer;

struct MidiRecord {
  enum Kind { kOpen, kOpenFailed, kShort, kLong, kUnprepare, kReset, kClose };
  Kind kind;
  uint32_t message;  // kShort: the packed message; kLong: the first data byte after F0h
  uint32_t length;   // kLong: the bytes sent
  uint64_t tick;     // the watched player's SequencerTick()
  uint64_t ms;       // the watched player's ClockMs()
  int64_t us;        // MusicTimer::Now() when the call was made
};

namespace MidiRecorder {
// Forgets every record and sets the defaults: opens succeed, long messages
// are returned at once, no player watched.
void Clear();
void Watch(const MidiPlayer* player);
void SetOpenSucceeds(bool succeeds);
// While set, the device keeps each long message it was sent until Reset.
void SetHoldLongMessages(bool hold);
std::vector<MidiRecord> Records();
size_t Count();
}  // namespace MidiRecorder
