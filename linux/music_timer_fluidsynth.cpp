// MusicTimer for the hack: timers fire from MusicClockTick, called by the
// synthesizer's rendering for each millisecond of sound.
#include <map>
#include <mutex>
#include <vector>

#include "music/music_timer.h"
#include "sample_clock.h"

namespace {

struct ClockTimer {
  MusicTimerProc proc;
  void* user;
  uint32_t period;
  uint32_t elapsed = 0;
};

// Callbacks run with the lock held, so that a kill from another thread
// returns only once no callback of that timer runs; it is recursive because
// a callback kills and creates timers itself.
struct Registry {
  std::recursive_mutex lock;
  std::map<uint32_t, ClockTimer> timers;
  uint32_t lastId = 0;
};

Registry& Timers() {
  static Registry* r = new Registry;  // outlives the rendering thread at exit
  return *r;
}

}  // namespace

void MusicClockTick() {
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  // The ones alive now; a callback may kill or add timers meanwhile.
  std::vector<uint32_t> ids;
  ids.reserve(r.timers.size());
  for (const auto& t : r.timers) ids.push_back(t.first);
  for (uint32_t id : ids) {
    auto it = r.timers.find(id);
    if (it == r.timers.end()) continue;
    ClockTimer& t = it->second;
    if (++t.elapsed < t.period) continue;
    t.elapsed = 0;
    t.proc(id, t.user);
  }
}

MusicTimer::MusicTimer() {
  minPeriod_ = 1;
  maxPeriod_ = 1000000;
}

MusicTimer::~MusicTimer() { Stop(); }

bool MusicTimer::Start(uint32_t periodMs, MusicTimerProc proc, void* user) {
  if (periodMs < minPeriod_ || periodMs > maxPeriod_) return false;
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  uint32_t id = ++r.lastId;
  if (id == 0) id = ++r.lastId;
  r.timers[id] = ClockTimer{proc, user, periodMs};
  current_.store(id, std::memory_order_release);
  return true;
}

void MusicTimer::Stop() {
  uint32_t id = current_.exchange(0, std::memory_order_acq_rel);
  if (id) Kill(id);
}

void MusicTimer::Kill(uint32_t id) {
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  r.timers.erase(id);
}
