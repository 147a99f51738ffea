// Any bytes as a whole MIDI file: the loader stays inside the image and
// what it builds is a sequence the player can walk.
#include <cstddef>
#include <cstdint>

#include "music/midi_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiSequence seq;
  if (!seq.BuildFromImage(data, size)) {
    if (seq.IsLoaded()) __builtin_trap();
    return 0;
  }
  const SeqEvent* r = seq.Records();
  uint32_t n = seq.RecordCount();
  if (r[n].time != kSeqEndTime || r[n].message != 0) __builtin_trap();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t status = r[i].message & 0xFF;
    if (r[i].message >> 24) __builtin_trap();
    if (status == 0xF0 && ((r[i].message >> 8) & 0xFFFF) >= seq.SysExCount()) __builtin_trap();
    if (status == 0xFF) {
      // A tempo is a pair: the high half follows at time 0.
      if (i + 1 >= n || r[i + 1].time != 0 || (r[i + 1].message & 0xFF) != 0) __builtin_trap();
      if (((r[i + 1].message >> 8) | ((r[i].message >> 8) & 0xFFFF)) == 0) __builtin_trap();
      ++i;
    } else if (status < 0x80 || (status > 0xEF && status != 0xF0)) {
      __builtin_trap();
    }
  }
  for (uint32_t k = 0; k < seq.SysExCount(); ++k) {
    const SysExMessage& m = seq.SysEx(k);
    if (m.length < 1 || m.bytes[0] != 0xF0) __builtin_trap();
    volatile uint8_t last = m.bytes[m.length - 1];
    (void)last;
  }
  return 0;
}
