// What the music timers that run on a thread of their own keep alike (the
// POSIX timer thread, music_timer_posix.cpp, and the hack's sound clock,
// song/music_timer_fluidsynth.cpp): the live timers by identifier under
// one lock. Callbacks run with the lock held, so that a kill from another
// thread returns only once no callback of that timer runs; the lock is
// recursive because a callback kills and creates timers itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

template <typename Timer>
struct MusicTimerRegistry {
  std::recursive_mutex lock;
  std::map<uint32_t, Timer> timers;
  uint32_t lastId = 0;

  // Adds a timer under a new identifier, never 0 (which names no timer).
  // The lock must be held.
  uint32_t Add(Timer timer) {
    uint32_t id = ++lastId;
    if (id == 0) id = ++lastId;
    timers[id] = std::move(timer);
    return id;
  }
  // Timers created and neither fired nor killed yet.
  int Count() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return static_cast<int>(timers.size());
  }
};

// The one registry of a timer implementation, never destroyed: it outlives
// the threads that call back at process exit.
template <typename Registry>
Registry& MusicTimers() {
  static Registry* registry = new Registry;
  return *registry;
}
