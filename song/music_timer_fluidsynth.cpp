// MusicTimer for the hack: the music clock is the sound itself. Now() is
// the time of the samples rendered so far, and a timer fires from
// MusicClockTick, called by the synthesizer's rendering at each millisecond
// of sound, once that time reaches its due time.
#include <atomic>
#include <mutex>
#include <vector>

#include "music/music_timer.h"
#include "music/music_timer_registry.h"
#include "sample_clock.h"

namespace {

struct ClockTimer {
  MusicTimerProc proc;
  void* user;
  int64_t dueUs;
};

struct Registry : MusicTimerRegistry<ClockTimer> {
  std::atomic<int64_t> nowUs{0};  // never goes back, whatever sound renders it
  // The timers due at a tick, kept between ticks so that the sound thread
  // does not allocate every millisecond.
  std::vector<uint32_t> due;
};

Registry& Timers() { return MusicTimers<Registry>(); }

}  // namespace

void MusicClockTick() {
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  const int64_t now = r.nowUs.fetch_add(1000) + 1000;
  // The ones due now; a callback may kill or arm timers meanwhile, and one
  // armed by a callback first fires at a later millisecond.
  std::vector<uint32_t>& due = r.due;
  due.clear();
  for (const auto& t : r.timers)
    if (t.second.dueUs <= now) due.push_back(t.first);
  for (uint32_t id : due) {
    auto it = r.timers.find(id);
    if (it == r.timers.end()) continue;
    const ClockTimer t = it->second;
    r.timers.erase(it);  // one shot: fired
    t.proc(id, t.user);
  }
}

int64_t MusicTimer::Now() { return Timers().nowUs.load(); }

int MusicTimer::Pending() { return Timers().Count(); }

bool MusicTimer::Start(int64_t dueUs, MusicTimerProc proc, void* user) {
  Stop();
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  const uint32_t id = r.Add(ClockTimer{proc, user, dueUs});
  current_.store(id, std::memory_order_release);
  return true;
}

void MusicTimer::Kill(uint32_t id) {
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  r.timers.erase(id);
}
