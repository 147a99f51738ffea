// The frame log of the saver's measuring builds (bench/present's
// frame_log_win32.cpp, in MipoSV3-framelog.scr and MipoSV3-midilog.scr),
// for the tests that count the running saver's frames.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The machine's performance counter, the frame log's clock.
inline int64_t Counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

// The performance counter of each frame in the log.
inline std::vector<int64_t> ReadFrames(const std::string& path) {
  std::vector<int64_t> frames;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return frames;
  long long first = 0, frequency = 0, us = 0;
  char line[128];
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "start %lld %lld", &first, &frequency) == 2) continue;
    if (frequency != 0 && std::sscanf(line, "frame %lld", &us) == 1)
      frames.push_back(first + us * frequency / 1000000);
  }
  std::fclose(f);
  return frames;
}

// Frames strictly between two counter readings.
inline size_t CountBetween(const std::vector<int64_t>& frames, int64_t from, int64_t to) {
  size_t n = 0;
  for (int64_t t : frames) n += t > from && t < to;
  return n;
}

// A rest from `from` to `to` in the log: at least `around` frames before it,
// none during it, at least `around` again after it.
inline void ExpectNoFramesWhileResting(const std::vector<int64_t>& frames, int64_t from, int64_t to,
                                       size_t around = 11) {
  ASSERT_FALSE(frames.empty()) << "no frame log";
  EXPECT_GE(CountBetween(frames, 0, from), around);
  EXPECT_EQ(CountBetween(frames, from, to), 0u) << "frames drawn while the display was off";
  EXPECT_GE(CountBetween(frames, to, INT64_MAX), around) << "the scene did not go on";
}
