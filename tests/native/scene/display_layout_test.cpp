#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>
#include <vector>

#include "scene/display_layout.h"
#include "scene/scene.h"

namespace {

auto Tie(const ScreenRect& r) { return std::make_tuple(r.left, r.top, r.right, r.bottom); }

MonitorInfo Monitor(int left, int top, int width, int height, int dpi = 96, bool primary = false) {
  return MonitorInfo{ScreenRect{left, top, left + width, top + height}, dpi, primary};
}

// Paints every shown rectangle and gap onto a grid of the virtual screen:
// together they must cover each pixel exactly once.
void ExpectTiled(const DisplayLayout& l) {
  const int w = l.virtualScreen.Width(), h = l.virtualScreen.Height();
  std::vector<int> hits(static_cast<size_t>(w) * h, 0);
  auto paint = [&](const ScreenRect& r) {
    ASSERT_GE(r.left, 0);
    ASSERT_GE(r.top, 0);
    ASSERT_LE(r.right, w);
    ASSERT_LE(r.bottom, h);
    ASSERT_FALSE(r.Empty());
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) ++hits[static_cast<size_t>(y) * w + x];
  };
  for (int i = 0; i < l.count; ++i) paint(l.places[i].shown);
  for (int i = 0; i < l.gapCount; ++i) paint(l.gaps[i]);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(hits[static_cast<size_t>(y) * w + x], 1) << x << "," << y;
}

TEST(WholePixelScale, FollowsTheDpiBands) {
  const std::pair<int, int> cases[] = {
      {0, 1},   {72, 1},  {96, 1},  {120, 1}, {144, 1}, {167, 1}, {168, 2},
      {192, 2}, {240, 2}, {263, 2}, {264, 3}, {288, 3}, {359, 3}, {360, 4},
  };
  for (const auto& [dpi, k] : cases) EXPECT_EQ(WholePixelScale(dpi), k) << dpi << " dpi";
}

TEST(WholePixelScale, StopsAtItsLargestScale) {
  const std::pair<int, int> cases[] = {
      {743, 7}, {744, 8}, {1000, 8}, {INT_MAX - 24, 8}, {INT_MAX - 1, 8}, {INT_MAX, 8}, {INT_MIN, 1}, {-1, 1},
  };
  for (const auto& [dpi, k] : cases) EXPECT_EQ(WholePixelScale(dpi), k) << dpi << " dpi";
  EXPECT_EQ(kMaxWholePixelScale, 8);
}

TEST(PlanDisplays, AChosenScaleOverridesTheDpi) {
  const std::pair<int, int> cases[] = {{0, 3}, {1, 1}, {2, 2}, {8, 8}, {20, 8}};
  for (const auto& [chosen, k] : cases) {
    MonitorInfo m = Monitor(0, 0, 1024, 768, 288, true);
    m.scale = chosen;
    DisplayLayout l;
    PlanDisplays(&m, 1, &l);
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.places[0].scale, k) << chosen;
    EXPECT_EQ(l.places[0].view.Width(), 1024 / k) << chosen;
    EXPECT_EQ(l.places[0].shown.Width(), 1024 / k * k) << chosen;
    ExpectTiled(l);
  }
}

TEST(PlanDisplays, OneMonitorIsTheWholeWindowAsBefore) {
  const MonitorInfo m[] = {Monitor(0, 0, 1024, 768, 96, true)};
  DisplayLayout l;
  PlanDisplays(m, 1, &l);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(Tie(l.virtualScreen), std::make_tuple(0, 0, 1024, 768));
  EXPECT_EQ(Tie(l.places[0].view), std::make_tuple(0, 0, 1024, 768));
  EXPECT_EQ(Tie(l.places[0].shown), std::make_tuple(0, 0, 1024, 768));
  EXPECT_EQ(l.places[0].scale, 1);
  EXPECT_EQ(l.places[0].seed, 1u);
  EXPECT_EQ(l.gapCount, 0);
}

TEST(PlanDisplays, SecondaryLeftOfThePrimaryStartsTheWindow) {
  // The desktop of the multi-monitor e2e: 800x600 at negative x.
  const MonitorInfo m[] = {Monitor(-800, 0, 800, 600), Monitor(0, 0, 1024, 768, 96, true)};
  DisplayLayout l;
  PlanDisplays(m, 2, &l);
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(Tie(l.virtualScreen), std::make_tuple(-800, 0, 1024, 768));
  EXPECT_TRUE(l.places[0].primary);
  EXPECT_EQ(Tie(l.places[0].monitor), std::make_tuple(800, 0, 1824, 768));
  EXPECT_EQ(Tie(l.places[0].view), std::make_tuple(800, 0, 1824, 768));
  EXPECT_EQ(Tie(l.places[1].monitor), std::make_tuple(0, 0, 800, 600));
  ASSERT_EQ(l.gapCount, 1);
  EXPECT_EQ(Tie(l.gaps[0]), std::make_tuple(0, 600, 800, 768));
  ExpectTiled(l);
}

TEST(PlanDisplays, HighDpiMonitorRunsItsSceneAtAFractionOfItsPixels) {
  // A 4K primary at 200 % beside a 96 dpi monitor above it and to the right.
  const MonitorInfo m[] = {Monitor(0, 0, 3840, 2160, 192, true), Monitor(3840, -300, 1025, 769, 96),
                           Monitor(-1025, 0, 1025, 769, 288)};
  DisplayLayout l;
  PlanDisplays(m, 3, &l);
  ASSERT_EQ(l.count, 3);
  EXPECT_EQ(Tie(l.virtualScreen), std::make_tuple(-1025, -300, 4865, 2160));
  const MonitorPlace& primary = l.places[0];
  EXPECT_EQ(primary.scale, 2);
  EXPECT_EQ(Tie(primary.view), std::make_tuple(1025, 300, 1025 + 1920, 300 + 1080));
  EXPECT_EQ(Tie(primary.shown), Tie(primary.monitor));
  // Left to right after the primary: the 288 dpi one at x < 0 first. Its
  // 1025 x 769 pixels hold a 341 x 256 scene; the last two columns and the
  // last row are left black.
  const MonitorPlace& left = l.places[1];
  EXPECT_EQ(left.scale, 3);
  EXPECT_EQ(Tie(left.view), std::make_tuple(0, 300, 341, 300 + 256));
  EXPECT_EQ(Tie(left.shown), std::make_tuple(0, 300, 1023, 300 + 768));
  const MonitorPlace& right = l.places[2];
  EXPECT_EQ(right.scale, 1);
  EXPECT_EQ(Tie(right.view), std::make_tuple(1025 + 3840, 0, 1025 + 3840 + 1025, 769));
  ExpectTiled(l);
}

TEST(PlanDisplays, MonitorsWithoutAreaAreLeftOut) {
  const MonitorInfo m[] = {Monitor(0, 0, 0, 600), Monitor(0, 0, 640, 480, 96, true),
                           Monitor(700, 0, 300, -1)};
  DisplayLayout l;
  PlanDisplays(m, 3, &l);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(Tie(l.virtualScreen), std::make_tuple(0, 0, 640, 480));

  PlanDisplays(m, 0, &l);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.gapCount, 0);
}

TEST(PlanDisplays, BeyondTheSceneLimitMonitorsStayBlackButThePrimaryKeepsItsScene) {
  std::vector<MonitorInfo> m;
  const int n = kMaxSceneMonitors + 4;
  for (int i = 0; i < n; ++i) m.push_back(Monitor(i * 50, (i % 3) * 20, 50, 40, 96, i == n - 1));
  DisplayLayout l;
  PlanDisplays(m.data(), n, &l);
  ASSERT_EQ(l.count, kMaxSceneMonitors);
  EXPECT_TRUE(l.places[0].primary);
  EXPECT_EQ(l.places[0].monitor.left, (n - 1) * 50);
  EXPECT_EQ(Tie(l.virtualScreen), std::make_tuple(0, 0, n * 50, 80));
  ExpectTiled(l);
}

// Monitors that show the same pixels: the one placed first (the primary,
// else the leftmost) keeps them; the other shows a scene only on the
// largest rectangle left free, or none.
TEST(PlanDisplays, OverlappingMonitorsNeverShareAPixel) {
  struct Case {
    const char* name;
    std::vector<MonitorInfo> monitors;
    std::vector<std::tuple<int, int, int, int>> shown;  // client coordinates, scene order
  };
  const Case cases[] = {
      {"mirrored", {Monitor(0, 0, 1024, 768, 96, true), Monitor(0, 0, 1024, 768)}, {{0, 0, 1024, 768}}},
      {"inside the primary", {Monitor(0, 0, 1024, 768, 96, true), Monitor(100, 100, 640, 480)}, {{0, 0, 1024, 768}}},
      {"mirrored secondaries", {Monitor(0, 0, 800, 600, 96, true), Monitor(800, 0, 640, 480), Monitor(800, 0, 640, 480)},
       {{0, 0, 800, 600}, {800, 0, 1440, 480}}},
      {"half overlap right and below",
       {Monitor(0, 0, 800, 600, 96, true), Monitor(400, 200, 800, 600)},
       {{0, 0, 800, 600}, {800, 200, 1200, 800}}},  // the 400x600 beside beats the 800x200 below
      {"half overlap on the left",
       {Monitor(0, 0, 800, 600, 96, true), Monitor(-400, 0, 800, 600)},
       {{400, 0, 1200, 600}, {0, 0, 400, 600}}},
      {"primary inside a larger monitor at 2x",
       {Monitor(0, 0, 640, 480, 96, true), Monitor(0, 0, 1921, 1080, 192)},
       {{0, 0, 640, 480}, {640, 0, 1920, 1080}}},  // 1281 wide at k = 2: one odd column stays black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayLayout l;
    PlanDisplays(c.monitors.data(), static_cast<int>(c.monitors.size()), &l);
    ASSERT_EQ(l.count, static_cast<int>(c.shown.size()));
    for (int i = 0; i < l.count; ++i) {
      EXPECT_EQ(Tie(l.places[i].shown), c.shown[i]) << "scene " << i;
      EXPECT_EQ(l.places[i].seed, SceneSeed(i));
    }
    ExpectTiled(l);
  }
}

TEST(SceneSeeds, JumpAheadMatchesDrawingOneByOne) {
  for (uint32_t start : {1u, 12345u, 0xFFFFFFFFu}) {
    SceneRandom r;
    r.Seed(start);
    for (uint64_t n = 0; n <= 1000; ++n) {
      ASSERT_EQ(SceneRandomJump(start, n), r.state()) << start << " after " << n;
      r.R();
    }
  }
}

TEST(SceneSeeds, ThePrimaryStartsAsOnOneScreenAndTheOthersFarAlongTheSequence) {
  EXPECT_EQ(SceneSeed(0), SceneRandom().state());
  // Where each scene's start lies along the generator's one cycle, found
  // by walking from state 1 would take too long; the jump's composition
  // gives it: scene n is n strides on, and one stride is two half strides.
  const uint64_t stride = 0x9E3779B9u;
  EXPECT_EQ(SceneRandomJump(SceneRandomJump(1u, stride / 2), stride - stride / 2), SceneSeed(1));
  std::set<uint32_t> seeds;
  for (int i = 0; i < kMaxSceneMonitors; ++i) {
    seeds.insert(SceneSeed(i));
    EXPECT_EQ(SceneRandomJump(SceneSeed(i), stride), SceneSeed(i + 1)) << i;
  }
  EXPECT_EQ(seeds.size(), static_cast<size_t>(kMaxSceneMonitors));
}

TEST(SceneSeeds, TwoMonitorsOfOneSizeDoNotMoveInLockstep) {
  const MonitorInfo m[] = {Monitor(0, 0, 1024, 768, 96, true), Monitor(1024, 0, 1024, 768)};
  DisplayLayout l;
  PlanDisplays(m, 2, &l);
  ASSERT_EQ(l.count, 2);
  Scene a, b;
  a.random().Seed(l.places[0].seed);
  b.random().Seed(l.places[1].seed);
  a.ResetScene(1024, 768, 30, false);
  b.ResetScene(1024, 768, 30, false);
  // About half the flakes show after reset, each scene's in places of its own.
  int shownA = 0, shownB = 0, samePlace = 0;
  for (int i = 0; i < kSceneFlakes; ++i) {
    const Actor& fa = a.flakes[i];
    const Actor& fb = b.flakes[i];
    shownA += fa.state == 1;
    shownB += fb.state == 1;
    samePlace += fa.state == 1 && fb.state == 1 && Trunc(fa.x) == Trunc(fb.x) && Trunc(fa.y) == Trunc(fb.y);
  }
  EXPECT_GT(shownA, 25);
  EXPECT_GT(shownB, 25);
  EXPECT_LT(samePlace, 3);
  // The cats start together but leave their walk at different frames.
  int firstHopA = 0, firstHopB = 0;
  for (int frame = 1; frame <= 2000 && (firstHopA == 0 || firstHopB == 0); ++frame) {
    a.Update(1024, 768);
    b.Update(1024, 768);
    if (firstHopA == 0 && a.cat.phase != 0) firstHopA = frame;
    if (firstHopB == 0 && b.cat.phase != 0) firstHopB = frame;
  }
  EXPECT_NE(firstHopA, firstHopB);
}

}  // namespace
