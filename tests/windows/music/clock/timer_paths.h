// Tests that run once on each way the music timer can sleep: the fixture
// forces the case's path for its timers and gives the automatic choice
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "music/music_timer_win32.h"

class OnEachTimerPath : public ::testing::TestWithParam<MusicTimerPath> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MusicTimerForcePath(GetParam())) << "this system cannot have the path";
  }
  void TearDown() override { MusicTimerForcePath(MusicTimerDetectedPath()); }
};

inline const char* TimerPathName(MusicTimerPath path) {
  return path == MusicTimerPath::kHighResolution ? "HighResolutionWaitable" : "Multimedia";
}

inline std::string TimerPathCaseName(const ::testing::TestParamInfo<MusicTimerPath>& info) {
  return TimerPathName(info.param);
}

// INSTANTIATE_ON_EACH_TIMER_PATH(Suite) runs every TEST_P of Suite (an
// alias of OnEachTimerPath) on both paths.
#define INSTANTIATE_ON_EACH_TIMER_PATH(suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(                                                                     \
      , suite, ::testing::Values(MusicTimerPath::kMultimedia, MusicTimerPath::kHighResolution), \
      TimerPathCaseName)
