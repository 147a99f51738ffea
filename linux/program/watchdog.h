// A thread that ends the program when its owner stops coming round: each
// Beat moves the deadline on; once it passes, the thread says why on
// stderr and ends the process at once (exit code 1), wherever the owner
// is stuck.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() { Stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts watching: the owner beats at least every limitMs.
  void Start(uint32_t limitMs, std::string why);
  // The owner came round: the deadline is limitMs from now (0: the limit
  // given to Start). Without Start, nothing.
  void Beat(uint32_t limitMs = 0);
  void Stop();

 private:
  void Watch();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  uint32_t limitMs_ = 0;
  std::string why_;
  std::atomic<uint64_t> deadlineMs_{0};
};
