// A thread that ends the program when its owner stops coming round: each
// Beat starts the wait again; once the owner has not come round for the
// limit, the thread says why on stderr and ends the process at once (exit
// code 1), wherever the owner is stuck.
//
// The wait is counted by the watching thread itself, a tick at a time, and
// a tick counts for at most kMaxTickMs however long it took: a process
// that was stopped as a whole (job control, a frozen cgroup, a debugger)
// stopped its watcher with it, and the stop counts for one tick, not for
// its length. An owner stuck while the process runs is still seen: the
// watcher ticks on. On a machine too busy to run the watcher on time, the
// limit stretches with it, never shrinks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
 public:
  static constexpr uint32_t kTickMs = 250;
  static constexpr uint32_t kMaxTickMs = 2 * kTickMs;

  Watchdog() = default;
  ~Watchdog() { Stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts watching: the owner beats at least every limitMs.
  void Start(uint32_t limitMs, std::string why);
  // The owner came round: the next beat is due within limitMs (0: the
  // limit given to Start). Without Start, nothing.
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
  std::atomic<uint32_t> dueMs_{0};  // the limit the last beat set
  std::atomic<uint64_t> beats_{0};
};
