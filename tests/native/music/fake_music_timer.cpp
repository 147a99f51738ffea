#include "fake_music_timer.h"

#include "music/music_timer.h"

namespace FakeTimers {
Log& Get() {
  static Log log;
  return log;
}
void Reset() { Get() = Log{}; }
}  // namespace FakeTimers

MusicTimer::MusicTimer() {}
MusicTimer::~MusicTimer() { Stop(); }

bool MusicTimer::Start(uint32_t, MusicTimerProc, void*) {
  FakeTimers::Log& log = FakeTimers::Get();
  if (log.failStart) return false;
  uint32_t id = ++log.lastId;
  log.started.push_back(id);
  current_.store(id);
  return true;
}

void MusicTimer::Stop() {
  uint32_t id = current_.exchange(0);
  if (id) Kill(id);
}

void MusicTimer::Kill(uint32_t id) { FakeTimers::Get().killed.push_back(id); }
