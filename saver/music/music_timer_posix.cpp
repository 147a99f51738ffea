// The music timer on POSIX systems: one thread per armed timer, which
// waits for its due time (or its kill) and then calls back once.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "music/music_timer.h"
#include "music/music_timer_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PosixTimer {
  std::thread thread;
  std::mutex wakeLock;
  std::condition_variable wake;  // a kill ends the wait at once
  bool killed = false;           // under wakeLock
};

using Registry = MusicTimerRegistry<std::shared_ptr<PosixTimer>>;
Registry& Timers() { return MusicTimers<Registry>(); }

thread_local bool t_inCallback = false;

void Run(uint32_t id, std::shared_ptr<PosixTimer> self, Clock::time_point due,
         MusicTimerProc proc, void* user) {
  {
    std::unique_lock<std::mutex> wait(self->wakeLock);
    if (self->wake.wait_until(wait, due, [&] { return self->killed; })) return;
  }
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  auto it = r.timers.find(id);
  if (it == r.timers.end()) return;  // killed meanwhile; the killer joins
  t_inCallback = true;
  proc(id, user);
  t_inCallback = false;
  // Fired: nobody joins this thread now.
  it = r.timers.find(id);
  if (it != r.timers.end()) {
    it->second->thread.detach();
    r.timers.erase(it);
  }
}

}  // namespace

int64_t MusicTimer::Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

bool MusicTimer::Start(int64_t dueUs, MusicTimerProc proc, void* user) {
  Stop();
  Registry& r = Timers();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  auto timer = std::make_shared<PosixTimer>();
  const uint32_t id = r.Add(timer);
  const Clock::time_point due{std::chrono::microseconds(dueUs)};
  // The thread takes the lock before calling back, so the timer is current
  // before anything fires.
  timer->thread = std::thread(Run, id, timer, due, proc, user);
  current_.store(id, std::memory_order_release);
  return true;
}

void MusicTimer::Kill(uint32_t id) {
  std::shared_ptr<PosixTimer> timer;
  {
    Registry& r = Timers();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    auto it = r.timers.find(id);
    if (it == r.timers.end()) return;
    timer = it->second;
    r.timers.erase(it);
  }
  {
    std::lock_guard<std::mutex> hold(timer->wakeLock);
    timer->killed = true;
  }
  timer->wake.notify_all();
  // From a timer thread (its own callback or another's) joining could wait
  // on a thread that waits for the lock held here: let it end by itself.
  if (t_inCallback || timer->thread.get_id() == std::this_thread::get_id())
    timer->thread.detach();
  else
    timer->thread.join();
}

int MusicTimer::Pending() { return Timers().Count(); }
