// A MidiOut that writes every call an open device would receive to the
// file named by the environment variable MIPO_MIDILOG, for the saver's
// measuring build (MipoSV3-midilog.scr) and its tests: the MIDI stream of
// the running saver, where no MIDI device may exist. Each line is flushed
// at once, so the file is complete however the program ends.
//
// One record a line, times in microseconds of the music clock:
//   <us> open <device id>
//   <us> short <packed message, hex>
//   <us> long <bytes>
//   <us> reset
//   <us> close
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "music/midi_out.h"
#include "music/music_timer.h"

namespace {

int g_device;  // its address stands in for an open device

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::FILE* File() {
  static std::FILE* f = [] {
    const char* path = std::getenv("MIPO_MIDILOG");
    return path && *path ? std::fopen(path, "w") : nullptr;
  }();  // never closed: the player writes from static destructors at exit
  return f;
}

std::mutex g_lock;

void Log(const char* format, ...) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::FILE* f = File();
  if (!f) return;
  std::fprintf(f, "%" PRId64 " ", MusicTimer::Now());
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace

MidiOut::~MidiOut() { Close(); }

bool MidiOut::Open(int32_t deviceId) {
  handle_ = &g_device;
  deviceId_ = deviceId;
  Log("open %d", static_cast<int>(deviceId));
  return true;
}

void MidiOut::ShortMsg(uint32_t message) {
  if (handle_) Log("short %06" PRIx32, message);
}

bool MidiOut::Holds(const SysExMessage&) const { return false; }

void MidiOut::LongMsg(SysExMessage& message) {
  if (!handle_) return;
  message.prepared = true;
  Log("long %" PRIu32, message.length);
}

void MidiOut::Unprepare(SysExMessage& message) { message.prepared = false; }

void MidiOut::Reset() {
  if (handle_) Log("reset");
}

void MidiOut::Close() {
  if (!handle_) return;
  Log("close");
  handle_ = nullptr;
}
