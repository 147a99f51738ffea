// What -fps shows in the corner, as xscreensaver's own hacks do: the frames
// drawn a second and the CPU the hack took meanwhile, as a share of one
// core, measured over each second and shown until the next. Portable: the
// caller hands in the clocks.
#pragma once

#include <cstdint>
#include <string>

class FpsMeter {
 public:
  // A frame was drawn at nowUs (a monotonic clock) with the process's CPU
  // time at cpuUs. True when the text changed (a second has passed).
  bool Frame(uint64_t nowUs, uint64_t cpuUs);
  // "FPS: 40.0" and "Load: 12.5%"; empty until the first second is over.
  const std::string& Rate() const { return rate_; }
  const std::string& Load() const { return load_; }

 private:
  bool started_ = false;
  uint64_t startUs_ = 0;
  uint64_t startCpuUs_ = 0;
  int frames_ = 0;
  std::string rate_;
  std::string load_;
};
