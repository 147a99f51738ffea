/*
 * Counts, in a thread of its own, the time since the owner's last beat, which arrives through
 * atomics without a lock; the mutex and condition variable let Stop wake that thread at once.
 */
#include "watchdog.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {
uint64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}
}  // namespace

void Watchdog::Start(uint32_t limitMs, std::string why) {
  Stop();
  limitMs_ = limitMs;
  why_ = "mipo-saver: " + why + "; ending\n";
  stop_ = false;
  dueMs_ = limitMs;
  thread_ = std::thread(&Watchdog::Watch, this);
}

void Watchdog::Beat(uint32_t limitMs) {
  if (!limitMs_) return;
  dueMs_.store(limitMs ? limitMs : limitMs_, std::memory_order_relaxed);
  // Comes last, with release: a watcher that sees the new count also sees its limit.
  beats_.fetch_add(1, std::memory_order_release);
}

void Watchdog::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  limitMs_ = 0;
}

void Watchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seen = beats_.load(std::memory_order_acquire);
  uint64_t last = MonotonicMs();
  uint64_t waited = 0;  // since the last beat seen, stops not counted
  while (!wake_.wait_for(lock, std::chrono::milliseconds(kTickMs), [this] { return stop_; })) {
    const uint64_t now = MonotonicMs();
    // A 10 s freeze adds 500 ms here, not 10000.
    waited += std::min<uint64_t>(now - last, kMaxTickMs);
    last = now;
    const uint64_t beats = beats_.load(std::memory_order_acquire);
    if (beats != seen) {
      seen = beats;
      waited = 0;
      continue;
    }
    // Strictly past the limit: at 5000, with exact 250 ms ticks, the 21st ends the program.
    if (waited <= dueMs_.load(std::memory_order_relaxed)) continue;
    // Only what is async-signal-safe from here: the owner may hold any lock.
    (void)!write(2, why_.data(), why_.size());
    // Skips destructors and exit handlers, which could block on a lock the stuck owner holds.
    _exit(1);
  }
}
