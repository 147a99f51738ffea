// MidiOut for the hack: the "device" is the FluidSynth synthesizer of the
// song's rendering (song_render.h), which takes each message at once.
#include <fluidsynth.h>

#include "music/midi_out.h"
#include "song_render.h"

namespace {
fluid_synth_t* SynthOf(void* handle) { return static_cast<fluid_synth_t*>(handle); }
}  // namespace

MidiOut::~MidiOut() { Close(); }

bool MidiOut::Open(int32_t deviceId) {
  handle_ = SongRender::Synth();
  deviceId_ = deviceId;
  return handle_ != nullptr;
}

void MidiOut::ShortMsg(uint32_t message) {
  fluid_synth_t* s = SynthOf(handle_);
  if (!s) return;
  const int status = message & 0xFF, ch = status & 0x0F;
  const int d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, ch, d1); break;
    case 0x90: fluid_synth_noteon(s, ch, d1, d2); break;  // velocity 0 is a note-off
    case 0xA0: fluid_synth_key_pressure(s, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(s, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(s, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(s, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(s, ch, d1 | (d2 << 7)); break;
    default: break;
  }
}

// The synthesizer copies a message when it takes it: it never holds one.
bool MidiOut::Holds(const SysExMessage&) const { return false; }

void MidiOut::LongMsg(SysExMessage& message) {
  fluid_synth_t* s = SynthOf(handle_);
  if (!s || message.length < 2) return;
  // FluidSynth wants the bytes between F0h and F7h.
  int n = static_cast<int>(message.length) - 1;
  if (message.bytes[message.length - 1] == 0xF7) --n;
  fluid_synth_sysex(s, reinterpret_cast<const char*>(message.bytes.get() + 1), n, nullptr,
                    nullptr, nullptr, 0);
}

void MidiOut::Unprepare(SysExMessage& message) { message.prepared = false; }

// As a device reset does: every note on every channel is let go.
void MidiOut::Reset() {
  if (fluid_synth_t* s = SynthOf(handle_)) fluid_synth_all_notes_off(s, -1);
}

void MidiOut::Close() { handle_ = nullptr; }
