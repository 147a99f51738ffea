#include <gtest/gtest.h>

#include <vector>

#include "app/saver_rules.h"

namespace {

TEST(SaverRules, PreviewRunsWithThirtyItemsAndNoFullScreen) {
  Settings s{45, 1, 1, 3};
  const WindowPlan plan = PlanWindow(RunMode::Preview, &s);
  EXPECT_TRUE(plan.preview);
  EXPECT_EQ(plan.style, 0x50000000u);
  EXPECT_EQ(plan.exStyle, 0u);
  EXPECT_EQ(s.Obj, 30);
  EXPECT_EQ(s.Direct, 0);
  EXPECT_EQ(s.Bgm, 1);
  EXPECT_EQ(s.Size, 3);
}

TEST(SaverRules, SaverIsATopMostPopUpWithTheStoredSettings) {
  Settings s{45, 1, 0, 2};
  const WindowPlan plan = PlanWindow(RunMode::Saver, &s);
  EXPECT_FALSE(plan.preview);
  EXPECT_EQ(plan.style, 0x96000000u);
  EXPECT_EQ(plan.exStyle, 0x8u);
  EXPECT_EQ(s.Obj, 45);
  EXPECT_EQ(s.Direct, 1);
}

TEST(SaverRules, StartBoxOnlyForTheNtSaverWithDirectOne) {
  struct Case {
    RunMode mode;
    bool nt;
    int32_t direct;
    bool shows;
  };
  const std::vector<Case> cases = {
      {RunMode::Saver, true, 1, true},    {RunMode::Saver, false, 1, false},
      {RunMode::Saver, true, 0, false},   {RunMode::Saver, true, 2, false},
      {RunMode::Preview, true, 1, false},
  };
  for (const Case& c : cases) {
    Settings s;
    s.Direct = c.direct;
    EXPECT_EQ(WantsStartBox(c.mode, c.nt, s), c.shows);
  }
}

TEST(SaverRules, OnlyTheNtPreviewDrawsFromATimer) {
  EXPECT_TRUE(FramesFromPreviewTimer(true, true));
  EXPECT_FALSE(FramesFromPreviewTimer(true, false));
  EXPECT_FALSE(FramesFromPreviewTimer(false, true));
  EXPECT_FALSE(FramesFromPreviewTimer(false, false));
}

TEST(SaverRules, FullScreenSizeFromTheSetting) {
  struct Case {
    int32_t size;
    int w, h;
  };
  const std::vector<Case> cases = {{1, 640, 480}, {2, 800, 600}, {3, 1024, 768},
                                   {0, 1280, 1024}, {4, 1280, 1024}, {-1, 1280, 1024}};
  for (const Case& c : cases) {
    int w = 1280, h = 1024;
    FullScreenSceneSize(c.size, &w, &h);
    EXPECT_EQ(w, c.w) << c.size;
    EXPECT_EQ(h, c.h) << c.size;
  }
}

}  // namespace
