// MidiOut: the MIDI output device, a seam of the player with one library
// per implementation, of which a program links one (saver/music/CMakeLists.txt):
// the multimedia calls (midi_out_win32.cpp), a file of the stream
// (midi_out_filelog.cpp), the hack's synthesizer
// (song/midi_out_fluidsynth.cpp), and the tests' recorder
// (tests/support/midi_out_recorder.cpp).
#pragma once

#include <cstdint>

#include "music/midi_sequence.h"

constexpr int32_t kMidiMapper = -1;

class MidiOut {
 public:
  MidiOut() = default;
  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;
  ~MidiOut();

  // Opens the device; true on success. The handle stays null on failure.
  bool Open(int32_t deviceId);
  bool IsOpen() const { return handle_ != nullptr; }
  // Sends a packed short message; without a device nothing happens.
  void ShortMsg(uint32_t message);
  // True while the device still holds the message's buffer from an earlier
  // send: it must then be neither prepared nor sent again.
  bool Holds(const SysExMessage& message) const;
  // Prepares the message's header if it is not prepared yet, then sends it.
  void LongMsg(SysExMessage& message);
  // Gives a prepared header back; the device must have returned it (Reset).
  void Unprepare(SysExMessage& message);
  // Reset is made whether or not a device is open; Close only when one is.
  void Reset();
  void Close();

 private:
  void* handle_ = nullptr;
  int32_t deviceId_ = kMidiMapper;
};
