// MusicTimer: a periodic timer whose callback runs on a timer thread, one
// implementation per platform chosen at link time (the multimedia timer in
// music_timer_win32.cpp; a thread in music_timer_posix.cpp).
#pragma once

#include <atomic>
#include <cstdint>

using MusicTimerProc = void (*)(uint32_t id, void* user);

class MusicTimer {
 public:
  MusicTimer();  // reads the timer device's capabilities
  ~MusicTimer();
  MusicTimer(const MusicTimer&) = delete;
  MusicTimer& operator=(const MusicTimer&) = delete;

  // Raises the timer resolution and creates a periodic timer that becomes
  // the current one; false (current 0, resolution released) when none can
  // be made.
  bool Start(uint32_t periodMs, MusicTimerProc proc, void* user);
  // Kills the current timer, if any, and releases the resolution. Called
  // from another thread, it returns once no callback of that timer runs.
  void Stop();
  // Kills a timer by its identifier (from its own callback as well).
  static void Kill(uint32_t id);
  uint32_t Current() const { return current_.load(std::memory_order_acquire); }
  uint32_t MinPeriod() const { return minPeriod_; }

 private:
  std::atomic<uint32_t> current_{0};
  uint32_t minPeriod_ = 1;
  uint32_t maxPeriod_ = 1000000;
};
