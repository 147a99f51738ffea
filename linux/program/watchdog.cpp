#include "watchdog.h"

#include <time.h>
#include <unistd.h>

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
  deadlineMs_ = MonotonicMs() + limitMs;
  thread_ = std::thread(&Watchdog::Watch, this);
}

void Watchdog::Beat(uint32_t limitMs) {
  if (!limitMs_) return;
  deadlineMs_.store(MonotonicMs() + (limitMs ? limitMs : limitMs_), std::memory_order_relaxed);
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
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
    if (MonotonicMs() <= deadlineMs_.load(std::memory_order_relaxed)) continue;
    // Only what is async-signal-safe from here: the owner may hold any lock.
    (void)!write(2, why_.data(), why_.size());
    _exit(1);
  }
}
