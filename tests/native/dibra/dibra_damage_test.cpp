#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "dibra/dibra_damage.h"

namespace {

struct Draw {
  uint32_t pattern;
  int x, y, w, h;
};

// A buffer and the frames given as draw lists: each draw fills its box
// with its pattern number, as an opaque sprite would. Frames go as the
// painter draws them: recorded, then repainted where they changed (or drawn
// whole); a second buffer gets a full clear-and-draw of the same list, and
// the two must hold the same bytes, outside the view's clip rectangle too.
struct Frames {
  int width = 64, height = 48;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(width) * height, 0xEE);
  std::vector<uint8_t> full = bytes;
  SurfaceView view{width, height, bytes.data(), 0, width, 0, 0, width, height};
  DibraDamage damage;
  int repaints = 0;  // blits the last repaint made

  // A cleared top-down buffer of another size, viewed whole.
  void Resize(int w, int h) {
    width = w;
    height = h;
    bytes.assign(static_cast<size_t>(w) * h, 0);
    full = bytes;
    view = SurfaceView{w, h, bytes.data(), 0, w, 0, 0, w, h};
  }
  // The same view of the reference buffer.
  SurfaceView FullView() const {
    SurfaceView v = view;
    v.bits = const_cast<uint8_t*>(full.data());
    return v;
  }
  static void Fill(const SurfaceView& v, const Draw& d) {
    SurfaceFill(v, SurfaceRect{d.x, d.y, d.x + d.w, d.y + d.h}, static_cast<uint8_t>(d.pattern));
  }
  void Frame(const std::vector<Draw>& draws) {
    damage.BeginFrame(view);
    for (const Draw& d : draws) damage.Drawn(d.pattern, d.x, d.y, SurfaceRect{d.x, d.y, d.x + d.w, d.y + d.h});
    damage.EndFrame();
    repaints = 0;
    if (damage.Whole()) {
      SurfaceFillAll(view, 0);
      for (const Draw& d : draws) Fill(view, d);
    } else {
      damage.Repaint(0, [&](const DibraDraw& d, const SurfaceView& part) {
        ++repaints;
        SurfaceFill(part, d.box, static_cast<uint8_t>(d.pattern));
      });
    }
    const SurfaceView f = FullView();
    SurfaceFillAll(f, 0);
    for (const Draw& d : draws) Fill(f, d);
  }
  bool Presented(int x, int y) const {
    if (damage.Whole()) return true;
    for (int k = 0; k < damage.RectCount(); ++k) {
      const SurfaceRect& r = damage.Rects()[k];
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    }
    return false;
  }
  // A repainted rectangle that no presented one holds: its pixels would
  // change in the buffer and never reach the screen.
  std::string Unpresented() const {
    if (damage.Whole()) return "";
    for (int k = 0; k < damage.RepaintCount(); ++k) {
      const SurfaceRect& r = damage.RepaintRects()[k];
      bool held = false;
      for (int j = 0; j < damage.RectCount() && !held; ++j) {
        const SurfaceRect& p = damage.Rects()[j];
        held = p.left <= r.left && p.top <= r.top && r.right <= p.right && r.bottom <= p.bottom;
      }
      if (!held)
        return "repainted (" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
    }
    return "";
  }
  int64_t RepaintedArea() const {
    int64_t a = 0;
    for (int k = 0; k < damage.RepaintCount(); ++k) a += DibraArea(damage.RepaintRects()[k]);
    return a;
  }
  int64_t PresentedArea() const {
    int64_t a = 0;
    for (int k = 0; k < damage.RectCount(); ++k) a += DibraArea(damage.Rects()[k]);
    return a;
  }
  // The first byte where the repainted buffer is not the full drawing.
  std::string Wrong() const {
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] != full[i])
        return "byte " + std::to_string(i) + ": " + std::to_string(bytes[i]) + " vs " + std::to_string(full[i]);
    return "";
  }
};

TEST(DibraDamage, TheFirstFrameIsWholeAndAnUnchangedOnePresentsNothing) {
  Frames f;
  f.Frame({{1, 2, 2, 4, 4}, {2, 40, 30, 10, 10}});
  EXPECT_TRUE(f.damage.Whole());
  EXPECT_EQ(f.bytes[0], 0) << "the whole buffer was cleared";
  f.bytes[0] = 0x77;  // outside every box: the next frame does not touch it
  f.Frame({{1, 2, 2, 4, 4}, {2, 40, 30, 10, 10}});
  EXPECT_FALSE(f.damage.Whole());
  EXPECT_EQ(f.damage.RectCount(), 0);
  EXPECT_EQ(f.repaints, 0);
  EXPECT_EQ(f.bytes[0], 0x77);
  // Nor after a frame that did change something.
  f.Frame({{1, 3, 2, 4, 4}, {2, 40, 30, 10, 10}});
  EXPECT_GT(f.repaints, 0);
  f.bytes[0] = 0x77;
  f.Frame({{1, 3, 2, 4, 4}, {2, 40, 30, 10, 10}});
  EXPECT_EQ(f.damage.RectCount(), 0);
  EXPECT_EQ(f.repaints, 0);
  EXPECT_EQ(f.bytes[0], 0x77);
}

TEST(DibraDamage, ChangedDrawsPresentTheirOldAndNewBoxes) {
  struct Case {
    const char* what;
    std::vector<Draw> before, after;
    std::vector<std::pair<int, int>> changed;  // pixels that must be presented
    int64_t maxArea;
  };
  const Draw a{1, 0, 0, 4, 4}, b{2, 20, 0, 4, 4}, c{3, 40, 0, 4, 4}, big{9, 0, 20, 60, 20};
  const Case cases[] = {
      {"moved", {a, b, c}, {a, {2, 22, 2, 4, 4}, c}, {{20, 0}, {25, 5}}, 6 * 6 + 256},
      {"born in the middle: the rest still matches", {a, c, big}, {a, b, c, big}, {{20, 0}, {23, 3}}, 16},
      {"gone", {a, b, c, big}, {a, c, big}, {{20, 0}, {23, 3}}, 16},
      {"drawn behind an unchanged big one", {{4, 10, 25, 2, 2}, big}, {{4, 11, 25, 2, 2}, big}, {{10, 25}, {12, 26}},
       3 * 2 + 256},
      {"same box, another pattern", {a}, {{5, 0, 0, 4, 4}}, {{0, 0}, {3, 3}}, 16},
  };
  for (const Case& k : cases) {
    Frames f;
    f.Frame(k.before);
    f.Frame(k.after);
    ASSERT_FALSE(f.damage.Whole()) << k.what;
    for (auto [x, y] : k.changed) EXPECT_TRUE(f.Presented(x, y)) << k.what << " at " << x << "," << y;
    EXPECT_LE(f.PresentedArea(), k.maxArea) << k.what;
    EXPECT_EQ(f.Wrong(), "") << k.what;
  }
}

TEST(DibraDamage, ManyScatteredChangesMergeIntoAFewRectanglesCoveringThemAll) {
  Frames f;
  f.Resize(640, 480);
  std::vector<Draw> before, after;
  for (int i = 0; i < 300; ++i) {
    const int x = (i * 97) % 630, y = (i * 61) % 470;
    before.push_back({1, x, y, 2, 2});
    after.push_back({1, x + 1, y + 1, 2, 2});
  }
  f.Frame(before);
  f.Frame(after);
  ASSERT_FALSE(f.damage.Whole());
  EXPECT_LE(f.damage.RectCount(), kDibraMaxRects);
  EXPECT_LE(f.damage.RepaintCount(), kDibraMaxRepaint);
  for (const Draw& d : before) EXPECT_TRUE(f.Presented(d.x, d.y) && f.Presented(d.x + 2, d.y + 2)) << d.x << "," << d.y;
  EXPECT_EQ(f.Unpresented(), "");
  EXPECT_EQ(f.Wrong(), "");
}

// Eighty small changes spread over a large view: presenting them as 64
// rectangles joins far neighbours, but what is repainted keeps apart what
// only a costly join brings together, and is still presented.
TEST(DibraDamage, CostlyJoinsArePresentedButNotRepainted) {
  Frames f;
  f.Resize(3840, 2160);
  std::vector<Draw> before, after;
  for (int i = 0; i < 80; ++i) {
    const int x = 40 + (i % 10) * 370, y = 40 + (i / 10) * 260;
    before.push_back({1, x, y, 8, 8});
    after.push_back({1, x + 1, y, 8, 8});
  }
  f.Frame(before);
  f.Frame(after);
  ASSERT_FALSE(f.damage.Whole());
  EXPECT_EQ(f.damage.RectCount(), kDibraMaxRects);
  EXPECT_EQ(f.damage.RepaintCount(), 80);
  EXPECT_EQ(f.RepaintedArea(), 80 * 9 * 8);
  EXPECT_GT(f.PresentedArea(), 4 * f.RepaintedArea());
  EXPECT_EQ(f.Unpresented(), "");
  EXPECT_EQ(f.Wrong(), "");
}

TEST(DibraDamage, TooManyDrawsOrAnotherViewMakeTheFrameWhole) {
  Frames f;
  std::vector<Draw> many(kDibraMaxDraws + 1, Draw{1, 0, 0, 1, 1});
  f.Frame({{1, 0, 0, 1, 1}});
  f.Frame(many);
  EXPECT_TRUE(f.damage.Whole()) << "the draws could not all be recorded";
  f.Frame({{1, 0, 0, 1, 1}});
  EXPECT_TRUE(f.damage.Whole()) << "what the last frame drew is not known";
  f.Frame({{1, 0, 0, 1, 1}});
  EXPECT_FALSE(f.damage.Whole());
  f.view.clipRight = 32;  // another view of the buffer
  f.Frame({{1, 0, 0, 1, 1}});
  EXPECT_TRUE(f.damage.Whole());
  f.damage.Invalidate();
  f.Frame({{1, 0, 0, 1, 1}});
  EXPECT_TRUE(f.damage.Whole());
}

// Sequences of frames whose repaint must leave exactly what a full
// clear-and-draw leaves, on a bottom-up view inside a larger buffer whose
// clip rectangle does not start at its corner.
TEST(DibraDamage, RepaintingTheChangesLeavesWhatAFullDrawWould) {
  struct Case {
    const char* what;
    std::vector<std::vector<Draw>> frames;
  };
  auto moving = [](int count, int w, int h, int step) {  // count draws walking across
    std::vector<std::vector<Draw>> frames;
    for (int t = 0; t < 6; ++t) {
      std::vector<Draw> draws;
      for (int i = 0; i < count; ++i)
        draws.push_back({static_cast<uint32_t>(1 + i % 200), (i * 37 + t * step) % 150 - 4, (i * 23 + t) % 110 - 3, w, h});
      frames.push_back(draws);
    }
    return frames;
  };
  const Draw back{50, 10, 10, 100, 80}, front{60, 40, 30, 30, 30};
  const Case cases[] = {
      {"a small one moving under and over unchanged ones",
       {{back, {7, 5, 5, 3, 3}, front}, {back, {7, 30, 25, 3, 3}, front}, {back, {7, 60, 40, 3, 3}, front},
        {back, front, {7, 60, 41, 3, 3}}, {back, front, {7, 150, 100, 3, 3}}}},
      {"a big one moving over small unchanged ones",
       {{{1, 20, 20, 2, 2}, {2, 90, 70, 2, 2}, back}, {{1, 20, 20, 2, 2}, {2, 90, 70, 2, 2}, {50, 14, 12, 100, 80}},
        {{1, 20, 20, 2, 2}, {2, 90, 70, 2, 2}, {50, 30, 30, 100, 80}}}},
      {"overlapping changes of different sizes", {{back, front}, {{50, 12, 11, 100, 80}, {60, 42, 29, 30, 30}},
                                                  {{60, 44, 28, 30, 30}, {50, 13, 12, 100, 80}}}},
      {"born and gone among many, over the clip edges", moving(90, 3, 3, 2)},
      {"more draws than one word of a set holds", moving(150, 2, 2, 1)},
      {"many draws over most of the view", moving(120, 120, 90, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames f;
    f.width = 170;
    f.height = 130;
    f.bytes.assign(static_cast<size_t>(f.width) * f.height, 0xEE);
    f.full = f.bytes;
    // A 160 x 120 view at (5, 4) of the bottom-up buffer, clipped to
    // (3, 2)-(157, 117) of itself.
    f.view = SurfaceView{160, 120, f.bytes.data(), (4 + 119) * f.width + 5, -f.width, 3, 2, 157, 117};
    for (size_t k = 0; k < c.frames.size(); ++k) {
      f.Frame(c.frames[k]);
      ASSERT_EQ(f.Wrong(), "") << "frame " << k;
      ASSERT_EQ(f.Unpresented(), "") << "frame " << k;
      EXPECT_EQ(f.damage.Whole(), k == 0) << "frame " << k;
    }
  }
}
}  // namespace

// Presentation groups: every rectangle in exactly one group, and each
// group's box no more wasteful than the rule allows.
struct GroupCase {
  const char* name;
  std::vector<SurfaceRect> rects;
  int groups;
  int64_t slack = kDibraGroupSlack;
};

TEST(DibraPresentGroups, NearbyRectanglesShareAPushAndDistantOnesDoNot) {
  const GroupCase cases[] = {
      {"none", {}, 0},
      {"one", {{10, 10, 50, 50}}, 1},
      {"two neighbours", {{0, 0, 100, 100}, {110, 0, 210, 100}}, 1},
      {"two opposite corners", {{0, 0, 64, 64}, {960, 704, 1024, 768}}, 2},
      {"four corners, listed out of order: the top pair, the bottom pair",
       {{960, 704, 1024, 768}, {0, 0, 64, 64}, {0, 704, 64, 768}, {960, 0, 1024, 64}},
       2},
      {"tiny boxes close together", {{0, 0, 4, 4}, {60, 60, 64, 64}, {120, 0, 124, 4}}, 1},
      {"a column then a far box", {{0, 0, 50, 50}, {0, 60, 50, 110}, {0, 120, 50, 170}, {900, 700, 950, 750}},
       2},
      {"two boxes 300 apart, shown at their size", {{0, 0, 10, 10}, {300, 300, 310, 310}}, 1},
      {"the same shown twice their size: the slack is the screen's pixels",
       {{0, 0, 10, 10}, {300, 300, 310, 310}},
       2,
       kDibraGroupSlack / 4},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SurfaceRect> rects = c.rects;
    std::vector<int> ends(rects.size() + 1, -1);
    const int n = DibraPresentGroups(rects.data(), static_cast<int>(rects.size()), ends.data(), c.slack);
    EXPECT_EQ(n, c.groups);
    // The same rectangles come back, only reordered.
    std::vector<SurfaceRect> given = c.rects;
    auto key = [](const SurfaceRect& r) { return std::make_tuple(r.top, r.left, r.bottom, r.right); };
    auto less = [&](const SurfaceRect& a, const SurfaceRect& b) { return key(a) < key(b); };
    std::sort(given.begin(), given.end(), less);
    std::vector<SurfaceRect> back = rects;
    std::sort(back.begin(), back.end(), less);
    for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(key(given[i]), key(back[i]));
    // Groups end in increasing order at the last rectangle; none is empty
    // and none wastes more than the rule lets it.
    int start = 0;
    for (int g = 0; g < n; ++g) {
      ASSERT_GT(ends[g], start);
      SurfaceRect box = rects[start];
      int64_t covered = 0;
      for (int i = start; i < ends[g]; ++i) {
        box = DibraUnion(box, rects[i]);
        covered += DibraArea(rects[i]);
      }
      EXPECT_LE(DibraArea(box), kDibraGroupWaste * covered + c.slack);
      start = ends[g];
    }
    EXPECT_EQ(start, static_cast<int>(rects.size()));
  }
}
