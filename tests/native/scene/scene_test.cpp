#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "scene/scene.h"

namespace {

struct Draw {
  int pattern, x, y;
  bool operator==(const Draw& o) const { return pattern == o.pattern && x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Draw& d) {
  return os << "{" << d.pattern << ", " << d.x << ", " << d.y << "}";
}

// The draws in the scene's literal order.
std::vector<Draw> DrawsOf(const Scene& scene, int bufferWidth) {
  std::vector<Draw> out;
  scene.DrawLiteral(bufferWidth, [&](int p, int x, int y) { out.push_back({p, x, y}); });
  return out;
}

// The draws the saver window issues (the decorations once).
std::vector<Draw> FastDrawsOf(const Scene& scene, int bufferWidth) {
  std::vector<Draw> out;
  scene.Draw(bufferWidth, [&](int p, int x, int y) { out.push_back({p, x, y}); });
  return out;
}

// A cat phase change: the frame (1 = the first after reset) at whose end the
// phase is new, and the cat's truncated position then.
struct PhaseChange {
  int frame, phase, x, y;
};

std::vector<PhaseChange> RunCat(Scene& scene, int bufferWidth, int bufferHeight, int frames) {
  std::vector<PhaseChange> out;
  for (int frame = 1; frame <= frames; ++frame) {
    const int before = scene.cat.phase;
    scene.Update(bufferWidth, bufferHeight);
    if (scene.cat.phase != before)
      out.push_back({frame, scene.cat.phase, Trunc(scene.cat.x), Trunc(scene.cat.y)});
  }
  return out;
}

void ExpectTimeline(const std::vector<PhaseChange>& got, const std::vector<PhaseChange>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::tie(got[i].frame, got[i].phase, got[i].x, got[i].y),
              std::tie(want[i].frame, want[i].phase, want[i].x, want[i].y));
  }
}

TEST(SceneRandom, StartsAtOneAndStepsByTheRule) {
  SceneRandom rnd;
  // The first values worked out by hand from state 1.
  const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int v : first) EXPECT_EQ(rnd.R(), v);
  // And a few hundred more against the rule computed in 64-bit arithmetic.
  uint64_t state = 1;
  for (int i = 0; i < 10; ++i) state = (state * 214013 + 2531011) % (1ull << 32);
  for (int i = 0; i < 500; ++i) {
    state = (state * 214013 + 2531011) % (1ull << 32);
    ASSERT_EQ(rnd.R(), static_cast<int>((state >> 16) & 0x7FFF)) << i;
  }
}

TEST(SceneRandom, TooSmallARangeGivesZeroButStillDraws) {
  SceneRandom a, b;
  EXPECT_EQ(a.Below(0), 0);
  EXPECT_EQ(a.Below(-3), 0);
  b.R();
  b.R();
  EXPECT_EQ(a.state(), b.state());
}

TEST(Scene, AboutHalfTheFlakesStartVisibleInTheMiddle) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  int visible = 0;
  for (const Actor& f : scene.flakes) {
    if (f.state != 1) {
      EXPECT_EQ(f.state, 0);
      continue;
    }
    ++visible;
    EXPECT_GE(f.x, 160);
    EXPECT_LE(f.x, 160 + 320 - 1);
    EXPECT_GE(f.y, 0);
    EXPECT_LE(f.y, 479);
    EXPECT_GE(f.pose, 0);
    EXPECT_LE(f.pose, 2);
  }
  EXPECT_GT(visible, 35);
  EXPECT_LT(visible, 65);
  EXPECT_DOUBLE_EQ(scene.S(), 1.0);
  for (const Actor& i : scene.items) EXPECT_EQ(i.state, 0);
  EXPECT_EQ(scene.cat.x, 740.0);
  EXPECT_EQ(scene.cat.y, 360.0);
  EXPECT_EQ(scene.cat.pose, 2);
  EXPECT_EQ(scene.cat.state, 1);
  EXPECT_EQ(scene.cat.phase, 0);
}

TEST(Scene, AFlakeGoesOnlyWhenItsIntegerPartLeaves) {
  struct Case {
    double x, y;
    bool stays;
  };
  const std::vector<Case> cases = {
      {-2.9, 100, true},  {-3.0, 100, false}, {642.0, 100, true}, {643.0, 100, false},
      {300, 480.9, true}, {300, 481.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    Scene scene;
    scene.ResetScene(640, 480, 31, false);
    Actor& f = scene.flakes[0];
    // Place the flake so that after this update's step it is at (c.x, c.y).
    SceneRandom peek = scene.random();
    const int dx = peek.R() % 2;
    const int dy = peek.R() % 2 + 1;
    f.state = 1;
    f.x = c.x + dx;
    f.y = c.y - dy;
    Flake::Update(f, 640, 480);
    EXPECT_EQ(Trunc(f.x), Trunc(c.x));
    EXPECT_EQ(f.state, c.stays ? 1 : 0);
  }
}

TEST(Scene, GoneFlakesComeBackAtTheTopOrTheRightEdge) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  int top = 0, right = 0;
  for (int frame = 0; frame < 400; ++frame) {
    for (Actor& f : scene.flakes) {
      if (f.state != 0) {
        f.state = 0;
        continue;
      }
      Flake::Update(f, 640, 480);
      if (f.state != 1) continue;
      if (f.y == -2.0) {
        ++top;
        EXPECT_GE(f.x, 0);
        EXPECT_LT(f.x, 640);
      } else {
        ++right;
        EXPECT_EQ(f.x, 640.0);
        EXPECT_GE(f.y, 0);
        EXPECT_LT(f.y, 320);
      }
    }
  }
  // 100 flakes, a 1-in-100 chance each, about 400 frames apiece.
  EXPECT_GT(top, 100);
  EXPECT_GT(right, 100);
}

TEST(Scene, ItemFallsToThreeFifthsThenMayStopAndStopsAtFourFifths) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  Actor& item = scene.items[0];
  item.state = 1;
  // Exactly at 3/5 H: still moves, and draws no number.
  item.y = 288.0;
  uint32_t before = scene.random().state();
  Item::Update(item);
  EXPECT_EQ(item.y, 298.0);
  EXPECT_EQ(item.state, 1);
  EXPECT_EQ(scene.random().state(), before);
  // At 4/5 H: settles, again without a number.
  item.y = 384.0;
  Item::Update(item);
  EXPECT_EQ(item.state, 2);
  EXPECT_EQ(item.y, 384.0);
  EXPECT_EQ(scene.random().state(), before);
  // In between: one number decides, 1 in 20 settles.
  for (int i = 0; i < 200; ++i) {
    item.state = 1;
    item.y = 300.0;
    SceneRandom peek = scene.random();
    const bool settles = peek.R() % 20 == 2;
    Item::Update(item);
    EXPECT_EQ(scene.random().state(), peek.state());
    EXPECT_EQ(item.state, settles ? 2 : 1);
    EXPECT_EQ(item.y, settles ? 300.0 : 310.0);
  }
  // Settled and gone items stay where they are and draw no number.
  for (int state : {0, 2}) {
    item.state = state;
    item.y = 300.0;
    before = scene.random().state();
    Item::Update(item);
    EXPECT_EQ(item.y, 300.0);
    EXPECT_EQ(item.state, state);
    EXPECT_EQ(scene.random().state(), before);
  }
}

TEST(Scene, AWaitingItemAppearsAboveTheTopInTheMiddle) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  int appeared = 0;
  for (int k = 0; k < 300; ++k) {
    Actor& item = scene.items[k % 31];
    item.Clear();
    item.state = 3;
    Item::Update(item);
    if (item.state == 3) continue;
    ++appeared;
    EXPECT_EQ(item.state, 1);
    EXPECT_EQ(item.y, -40.0);  // -50, then the first fall of 10 in the same update
    EXPECT_GE(item.x, 160);
    EXPECT_LT(item.x, 480);
    EXPECT_GE(item.pose, 0);
    EXPECT_LT(item.pose, 4);
  }
  EXPECT_GT(appeared, 10);
  EXPECT_LT(appeared, 60);
}

TEST(Scene, CallingEndsWithEveryItemGone) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  scene.cat.phase = 3;
  scene.cat.tick = 88;
  scene.cat.pose = 4;
  for (int i = 0; i < kSceneItems; ++i) {
    scene.items[i].state = 1 + i % 3;
    scene.items[i].x = 200 + i;
    scene.items[i].y = 100;
    scene.items[i].pose = i % 4;
  }
  const uint32_t before = scene.random().state();
  Cat::Update(scene.cat, 640);  // tick 89: still calling
  EXPECT_EQ(scene.cat.phase, 3);
  EXPECT_EQ(scene.items[99].state, 1);
  Cat::Update(scene.cat, 640);  // tick 90: walks on
  EXPECT_EQ(scene.cat.phase, 4);
  EXPECT_EQ(scene.cat.pose, 2);
  EXPECT_EQ(scene.cat.tick, 0);
  EXPECT_EQ(scene.random().state(), before);
  for (const Actor& i : scene.items) {
    EXPECT_EQ(i.state, 0);
    EXPECT_EQ(i.x, 0.0);
    EXPECT_EQ(i.y, 0.0);
    EXPECT_EQ(i.pose, 0);
  }
}

TEST(Scene, CatStartsAgainOnceItsIntegerPartIsBelowMinus400) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  Actor& cat = scene.cat;
  cat.phase = 4;
  cat.x = -398.0;
  cat.y = 360.0;
  Cat::Update(cat, 640);  // -400: not yet
  EXPECT_EQ(cat.x, -400.0);
  EXPECT_EQ(cat.phase, 4);
  cat.x = -399.5;
  Cat::Update(cat, 640);  // -401.5 truncates to -401
  EXPECT_EQ(cat.x, 740.0);
  EXPECT_EQ(cat.y, 360.0);
  EXPECT_EQ(cat.phase, 0);
  EXPECT_EQ(cat.pose, 2);
  EXPECT_EQ(cat.tick, 0);
  EXPECT_EQ(cat.state, 1);
}

TEST(Scene, WithTenItemsOnlyTheFirstTenEverMove) {
  Scene scene;
  scene.ResetScene(640, 480, 10, false);
  bool called = false, fell[10] = {};
  for (int frame = 0; frame < 3000; ++frame) {
    scene.Update(640, 480);
    called |= scene.cat.phase == 3;
    for (int i = 0; i < 10; ++i) fell[i] |= scene.items[i].state == 1;
    for (int i = 10; i < kSceneItems; ++i) {
      const Actor& a = scene.items[i];
      ASSERT_EQ(std::tie(a.state, a.x, a.y, a.pose), std::make_tuple(0, 0.0, 0.0, 0)) << i;
    }
    int itemDraws = 0;
    for (const Draw& d : DrawsOf(scene, 640)) itemDraws += d.pattern >= kPatItem && d.pattern < kPatItem + 4;
    ASSERT_LE(itemDraws, 10);
  }
  EXPECT_TRUE(called);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(fell[i]) << i;
}

TEST(Scene, ObjBeyondTheArrayIsBounded) {
  Scene scene;
  scene.ResetScene(640, 480, 1000, false);
  EXPECT_EQ(scene.Obj(), 100);
  for (int frame = 0; frame < 2000; ++frame) scene.Update(640, 480);
  EXPECT_LE(DrawsOf(scene, 640).size(), 100u * 3 + 2 + 100);
  scene.ResetScene(640, 480, -5, false);
  EXPECT_EQ(scene.Obj(), 0);
}

TEST(Scene, DrawOrderAndPatternsInSaverMode) {
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  scene.items[0].state = 2;
  scene.items[0].pose = 3;
  scene.items[0].x = 200.7;
  scene.items[0].y = 300.2;
  scene.items[40].state = 2;  // beyond Obj: not drawn
  scene.cat.x = 500.9;
  scene.cat.y = 330.5;
  scene.cat.pose = 4;
  std::vector<Draw> want;
  for (const Actor& f : scene.flakes) {
    want.push_back({10, 0, 0});
    want.push_back({11, 640 - 280, 0});
    if (f.state == 1) want.push_back({24 + f.pose, Trunc(f.x), Trunc(f.y)});
  }
  want.push_back({22, 500 - 70, 360 + 15});
  want.push_back({4, 500, 330});
  want.push_back({17, 200, 300});
  EXPECT_EQ(DrawsOf(scene, 640), want);

  // The window's order: the visible flakes but the last, the decorations
  // once, the last flake, then the same tail. Both with the last flake
  // visible and gone.
  for (int lastState : {1, 0}) {
    SCOPED_TRACE(lastState);
    Actor& last = scene.flakes[kSceneFlakes - 1];
    last.state = lastState;
    last.pose = 2;
    last.x = 630.5;
    last.y = 7.9;
    std::vector<Draw> fast;
    for (int i = 0; i < kSceneFlakes - 1; ++i) {
      const Actor& f = scene.flakes[i];
      if (f.state == 1) fast.push_back({24 + f.pose, Trunc(f.x), Trunc(f.y)});
    }
    fast.push_back({10, 0, 0});
    fast.push_back({11, 640 - 280, 0});
    if (lastState == 1) fast.push_back({26, 630, 7});
    fast.push_back({22, 500 - 70, 360 + 15});
    fast.push_back({4, 500, 330});
    fast.push_back({17, 200, 300});
    EXPECT_EQ(FastDrawsOf(scene, 640), fast);
  }
}

TEST(Scene, PreviewUsesTheSmallPatternsAndOffsets) {
  Scene scene;
  scene.ResetScene(152, 112, 30, true);
  EXPECT_DOUBLE_EQ(scene.S(), 0.2375);
  scene.items[2].state = 1;
  scene.items[2].pose = 1;
  scene.items[2].x = 40;
  scene.items[2].y = -12.5;
  const std::vector<Draw> draws = DrawsOf(scene, 152);
  ASSERT_GE(draws.size(), 205u);
  EXPECT_EQ(draws[0], (Draw{12, 0, 0}));
  EXPECT_EQ(draws[1], (Draw{13, 82, 0}));
  const size_t n = draws.size();
  EXPECT_EQ(draws[n - 3], (Draw{23, 252 - 15, 88}));
  EXPECT_EQ(draws[n - 2], (Draw{5 + 2, 252, 84}));
  EXPECT_EQ(draws[n - 1], (Draw{19, 40, -12}));
  const std::vector<Draw> fast = FastDrawsOf(scene, 152);
  const size_t m = fast.size();
  ASSERT_GE(m, 5u);
  EXPECT_EQ(std::count(fast.begin(), fast.end(), (Draw{12, 0, 0})), 1);
  EXPECT_EQ(std::count(fast.begin(), fast.end(), (Draw{13, 82, 0})), 1);
  EXPECT_EQ(fast[m - 1], draws[n - 1]);
}

TEST(Scene, TimelineFromResetMatchesTheRules) {
  // Derived with tests/native/scene/scene_reference.py 640 480 31 3000, a
  // separate model of the rules: every cat phase change of the first 3000
  // frames, and the generator's state after them (which also checks the
  // number and order of the numbers drawn by flakes and items).
  const std::vector<PhaseChange> want = {
      {180, 1, 380, 360}, {191, 2, 380, 327}, {202, 1, 380, 360}, {213, 2, 380, 327},
      {224, 1, 380, 360}, {235, 2, 380, 327}, {246, 1, 380, 360}, {257, 2, 380, 327},
      {268, 1, 380, 360}, {279, 2, 380, 327}, {290, 1, 380, 360}, {301, 2, 380, 327},
      {312, 1, 380, 360}, {323, 2, 380, 327}, {334, 1, 380, 360}, {345, 2, 380, 327},
      {356, 1, 380, 360}, {367, 2, 380, 327}, {378, 3, 380, 360}, {468, 4, 380, 360},
      {859, 0, 740, 360}, {1039, 1, 380, 360}, {1050, 2, 380, 327}, {1061, 1, 380, 360},
      {1072, 2, 380, 327}, {1083, 1, 380, 360}, {1094, 2, 380, 327}, {1105, 1, 380, 360},
      {1116, 2, 380, 327}, {1127, 1, 380, 360}, {1138, 2, 380, 327}, {1149, 1, 380, 360},
      {1160, 2, 380, 327}, {1171, 1, 380, 360}, {1182, 2, 380, 327}, {1193, 1, 380, 360},
      {1204, 2, 380, 327}, {1215, 3, 380, 360}, {1305, 4, 380, 360}, {1696, 0, 740, 360},
      {1959, 1, 214, 360}, {1970, 2, 214, 327}, {1981, 1, 214, 360}, {1992, 2, 214, 327},
      {2003, 3, 214, 360}, {2093, 4, 214, 360}, {2401, 0, 740, 360}, {2586, 1, 370, 360},
      {2597, 2, 370, 327}, {2608, 1, 370, 360}, {2619, 2, 370, 327}, {2630, 1, 370, 360},
      {2641, 2, 370, 327}, {2652, 1, 370, 360}, {2663, 2, 370, 327}, {2674, 1, 370, 360},
      {2685, 2, 370, 327}, {2696, 1, 370, 360}, {2707, 2, 370, 327}, {2718, 1, 370, 360},
      {2729, 2, 370, 327}, {2740, 1, 370, 360}, {2751, 2, 370, 327}, {2762, 1, 370, 360},
      {2773, 2, 370, 327}, {2784, 3, 370, 360}, {2874, 4, 370, 360}, 
  };
  Scene scene;
  scene.ResetScene(640, 480, 31, false);
  ExpectTimeline(RunCat(scene, 640, 480, 3000), want);
  EXPECT_EQ(scene.random().state(), 0x2EA48E82u);
}

TEST(Scene, PreviewTimelineFromResetMatchesTheRules) {
  // scene_reference.py 152 112 30 3000.
  const std::vector<PhaseChange> want = {
      {391, 1, 66, 84}, {402, 2, 66, 76}, {413, 1, 66, 84}, {424, 2, 66, 76},
      {435, 1, 66, 84}, {446, 2, 66, 76}, {457, 1, 66, 84}, {468, 2, 66, 76},
      {479, 1, 66, 84}, {490, 2, 66, 76}, {501, 1, 66, 84}, {512, 2, 66, 76},
      {523, 1, 66, 84}, {534, 2, 66, 76}, {545, 1, 66, 84}, {556, 2, 66, 76},
      {567, 1, 66, 84}, {578, 2, 66, 76}, {589, 1, 66, 84}, {600, 2, 66, 76},
      {611, 1, 66, 84}, {622, 2, 66, 76}, {633, 1, 66, 84}, {644, 2, 66, 76},
      {655, 1, 66, 84}, {666, 2, 66, 76}, {677, 3, 66, 84}, {767, 4, 66, 84},
      {1751, 0, 252, 84}, {2049, 1, 110, 84}, {2060, 2, 110, 76}, {2071, 1, 110, 84},
      {2082, 2, 110, 76}, {2093, 1, 110, 84}, {2104, 2, 110, 76}, {2115, 1, 110, 84},
      {2126, 2, 110, 76}, {2137, 3, 110, 84}, {2227, 4, 110, 84}, 
  };
  Scene scene;
  scene.ResetScene(152, 112, 30, true);
  ExpectTimeline(RunCat(scene, 152, 112, 3000), want);
  EXPECT_EQ(scene.random().state(), 0x4726F8E2u);
}

}  // namespace
