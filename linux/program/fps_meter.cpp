/*
 * Counts frames from a starting clock reading until a second or more has passed, then rewrites
 * both texts and restarts from that reading.
 */
#include "fps_meter.h"

#include <cstdio>

namespace {
constexpr uint64_t kPeriodUs = 1000000;
}

bool FpsMeter::Frame(uint64_t nowUs, uint64_t cpuUs) {
  // The first call only sets the baseline, so 41 calls 25 ms apart count 40 frames.
  if (!started_) {
    started_ = true;
    startUs_ = nowUs;
    startCpuUs_ = cpuUs;
    frames_ = 0;
    return false;
  }
  ++frames_;
  const uint64_t wall = nowUs - startUs_;
  if (wall < kPeriodUs) return false;
  const uint64_t cpu = cpuUs >= startCpuUs_ ? cpuUs - startCpuUs_ : 0;
  char text[48];
  std::snprintf(text, sizeof text, "FPS: %.1f", frames_ * 1e6 / static_cast<double>(wall));
  rate_ = text;
  std::snprintf(text, sizeof text, "Load: %.1f%%", 100.0 * static_cast<double>(cpu) / static_cast<double>(wall));
  load_ = text;
  startUs_ = nowUs;
  startCpuUs_ = cpuUs;
  frames_ = 0;
  return true;
}
