// A MusicTimer without a thread, for the player tests: the music clock is a
// number the test sets, and the test fires the callbacks itself.
#pragma once

#include <cstdint>
#include <vector>

namespace FakeTimers {
struct Log {
  std::vector<uint32_t> started;
  std::vector<int64_t> due;  // per started timer, in microseconds
  std::vector<uint32_t> killed;
  uint32_t lastId = 0;
  int64_t now = 0;           // the music clock, in microseconds
  bool failStart = false;    // Start makes no timer
};
Log& Get();
void Reset();
// The due time of the timer started last.
int64_t LastDue();
}  // namespace FakeTimers
