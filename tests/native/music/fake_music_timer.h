// A MusicTimer without a thread, linked into the player tests in place of
// the POSIX one: the test fires the callbacks itself.
#pragma once

#include <cstdint>
#include <vector>

namespace FakeTimers {
struct Log {
  std::vector<uint32_t> started;
  std::vector<uint32_t> killed;
  uint32_t lastId = 0;
  bool failStart = false;  // Start makes no timer
};
Log& Get();
void Reset();
}  // namespace FakeTimers
