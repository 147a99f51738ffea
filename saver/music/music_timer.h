// MusicTimer: a one-shot timer whose callback runs once on a timer thread
// when the music clock reaches a due time. A seam of the player with one
// library per implementation, of which a program links one: the multimedia
// timer (music_timer_win32.cpp), a thread per timer (music_timer_posix.cpp),
// the hack's sound clock (song/music_timer_fluidsynth.cpp) and the tests'
// fake (tests/support/fake_music_timer.cpp). The player arms it for the
// next moment something is due, so it sleeps between events instead of
// waking every millisecond.
#pragma once

#include <atomic>
#include <cstdint>

using MusicTimerProc = void (*)(uint32_t id, void* user);

class MusicTimer {
 public:
  MusicTimer();
  ~MusicTimer();
  MusicTimer(const MusicTimer&) = delete;
  MusicTimer& operator=(const MusicTimer&) = delete;

  // Kills the current timer, if any, and creates a one-shot timer that
  // calls proc once when Now() reaches dueUs (at once when that is past);
  // it becomes the current one. The first Start raises the timer resolution
  // where the platform needs it. False (current 0) when none can be made.
  bool Start(int64_t dueUs, MusicTimerProc proc, void* user);
  // Kills the current timer, if any, and releases the resolution. Called
  // from another thread, it returns once no callback of that timer runs.
  void Stop();
  // Kills a timer by its identifier (from its own callback as well).
  static void Kill(uint32_t id);
  uint32_t Current() const { return current_.load(std::memory_order_acquire); }

  // The music clock, in microseconds from an arbitrary start; monotonic.
  static int64_t Now();
  // Timers created and neither fired nor killed yet, in the whole process.
  static int Pending();

 private:
  std::atomic<uint32_t> current_{0};
  std::atomic<bool> holdsResolution_{false};  // where the platform has one
};
