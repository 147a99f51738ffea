#include "fake_music_timer.h"

#include "music/music_timer.h"

namespace FakeTimers {
Log& Get() {
  static Log log;
  return log;
}
void Reset() { Get() = Log{}; }
int64_t LastDue() { return Get().due.empty() ? 0 : Get().due.back(); }
}  // namespace FakeTimers

int64_t MusicTimer::Now() { return FakeTimers::Get().now; }
int MusicTimer::Pending() { return 0; }

bool MusicTimer::Start(int64_t dueUs, MusicTimerProc, void*) {
  Stop();
  FakeTimers::Log& log = FakeTimers::Get();
  if (log.failStart) return false;
  uint32_t id = ++log.lastId;
  log.started.push_back(id);
  log.due.push_back(dueUs);
  current_.store(id);
  return true;
}

void MusicTimer::Kill(uint32_t id) { FakeTimers::Get().killed.push_back(id); }
