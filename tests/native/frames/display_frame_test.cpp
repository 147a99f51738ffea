// The frame over several monitors against each monitor's scene drawn on
// its own: a "screen" of the virtual screen's size takes only what each
// frame presents (scaled as asked); after every frame it must show each
// monitor's full clear-and-draw picture, every pixel as a k x k block, at
// that monitor's place, and black wherever no scene shows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "patterns/pat_blit.h"
#include "patterns/pattern_table.h"
#include "scene/display_frame.h"
#include "scene/scene.h"

namespace {

constexpr int kFrames = 600;

// An 8-bit buffer, bottom-up (the window's DIB section) or top-down.
struct Buffer {
  int width, height;
  std::vector<uint8_t> bytes;
  SurfaceView view;
  Buffer(int w, int h, bool bottomUp = true)
      : width(w), height(h), bytes(static_cast<size_t>(w) * h),
        view{w, h, bytes.data(), bottomUp ? (h - 1) * w : 0, bottomUp ? -w : w, 0, 0, w, h} {}
  uint8_t& At(int x, int y) { return bytes[static_cast<size_t>(view.topRowOffset + y * view.rowStep + x)]; }
};

bool Same(const ScreenRect& a, const ScreenRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

MonitorInfo Monitor(int left, int top, int width, int height, int dpi, bool primary = false) {
  return MonitorInfo{ScreenRect{left, top, left + width, top + height}, dpi, primary};
}

// A layout change while the saver runs: from frame `frame` on, these
// monitors.
struct Change {
  int frame;
  std::vector<MonitorInfo> monitors;
};

struct Case {
  const char* name;
  std::vector<MonitorInfo> monitors;
  std::vector<Change> changes;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Each monitor's reference: the same scene from the same start, cleared and
// drawn whole every frame into a buffer of its own.
struct Reference {
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  Buffer buffer;
  ScreenRect desktop;  // the place's area in desktop coordinates
  int scale;
  Reference(const DisplayLayout& layout, const MonitorPlace& p, int obj)
      : buffer(p.view.Width(), p.view.Height()),
        desktop{p.monitor.left + layout.virtualScreen.left, p.monitor.top + layout.virtualScreen.top,
                p.monitor.right + layout.virtualScreen.left, p.monitor.bottom + layout.virtualScreen.top},
        scale(p.scale) {
    scene->random().Seed(p.seed);
    scene->ResetScene(p.view.Width(), p.view.Height(), obj, false);
  }
};

DisplayLayout Plan(const std::vector<MonitorInfo>& monitors) {
  DisplayLayout layout;
  PlanDisplays(monitors.data(), static_cast<int>(monitors.size()), &layout);
  for (int i = 0; i < layout.count; ++i)
    for (int j = i + 1; j < layout.count; ++j)
      EXPECT_FALSE(Overlap(layout.places[i].shown, layout.places[j].shown)) << "scenes " << i << " and " << j;
  return layout;
}

class DisplayFrames : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayFrames, WhatIsPresentedShowsEveryMonitorsOwnScene) {
  for (int p = 0; p < 27; ++p) ASSERT_NE(PatTable[p].paletteBlock, nullptr) << "the shipped art is registered";
  const Case& c = GetParam();
  const int obj = 30;
  DisplayLayout layout = Plan(c.monitors);
  int vw = layout.virtualScreen.Width(), vh = layout.virtualScreen.Height();

  auto frame = std::make_unique<DisplayFrame>();
  frame->Reset(layout, obj, false);
  auto buffer = std::make_unique<Buffer>(vw, vh);
  std::memset(buffer->bytes.data(), 0x5A, buffer->bytes.size());  // what a new buffer may hold
  auto screen = std::make_unique<Buffer>(vw, vh, false);
  std::memset(screen->bytes.data(), 0xA5, screen->bytes.size());  // the desktop under the window

  std::vector<std::unique_ptr<Reference>> refs;
  for (int i = 0; i < layout.count; ++i) refs.push_back(std::make_unique<Reference>(layout, layout.places[i], obj));

  auto present = [&](const SurfaceRect* rects, int count, int x, int y, int scale) {
    for (int r = 0; r < count; ++r) {
      for (int by = rects[r].top; by < rects[r].bottom; ++by)
        for (int bx = rects[r].left; bx < rects[r].right; ++bx)
          for (int j = 0; j < scale; ++j)
            for (int i = 0; i < scale; ++i) screen->At(x + bx * scale + i, y + by * scale + j) = buffer->At(bx, by);
    }
  };

  size_t nextChange = 0;
  int keptScenes = 0;
  for (int f = 1; f <= kFrames; ++f) {
    if (nextChange < c.changes.size() && c.changes[nextChange].frame == f) {
      // The window takes the new virtual screen: a new buffer, and the
      // screen under it holds whatever it held.
      layout = Plan(c.changes[nextChange++].monitors);
      vw = layout.virtualScreen.Width();
      vh = layout.virtualScreen.Height();
      frame->Relayout(layout, obj, false);
      buffer = std::make_unique<Buffer>(vw, vh);
      std::memset(buffer->bytes.data(), 0x5A, buffer->bytes.size());
      screen = std::make_unique<Buffer>(vw, vh, false);
      std::memset(screen->bytes.data(), 0xA5, screen->bytes.size());
      // A monitor still in its place with its scale goes on with its scene;
      // any other starts one.
      std::vector<std::unique_ptr<Reference>> next;
      for (int i = 0; i < layout.count; ++i) {
        auto fresh = std::make_unique<Reference>(layout, layout.places[i], obj);
        for (auto& old : refs) {
          if (old && Same(old->desktop, fresh->desktop) && old->scale == fresh->scale) {
            fresh = std::move(old);
            ++keptScenes;
            break;
          }
        }
        next.push_back(std::move(fresh));
      }
      refs = std::move(next);
    }

    frame->Update();
    frame->Paint(buffer->view);
    frame->PresentChanges(present);

    std::vector<uint8_t> want(static_cast<size_t>(vw) * vh, 0);
    for (int i = 0; i < layout.count; ++i) {
      const MonitorPlace& p = layout.places[i];
      Scene& s = *refs[i]->scene;
      Buffer& ref = refs[i]->buffer;
      s.Update(ref.width, ref.height);
      std::memset(ref.bytes.data(), 0, ref.bytes.size());
      s.Draw(ref.width, [&ref](int pattern, int x, int y) {
        const DrawRequest request = PatPlainRequest(pattern, x, y);
        PatBlit(ref.view, request);
      });
      for (int y = 0; y < p.shown.Height(); ++y)
        for (int x = 0; x < p.shown.Width(); ++x)
          want[static_cast<size_t>(p.shown.top + y) * vw + p.shown.left + x] = ref.At(x / p.scale, y / p.scale);
    }
    if (screen->bytes != want) {
      for (size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(screen->bytes[k], want[k]) << "frame " << f << ", screen pixel (" << k % vw << ", " << k / vw << ")";
    }
  }
  // The scenes moved on: something other than the first frame was shown.
  for (int i = 0; i < layout.count; ++i) EXPECT_GT(frame->painter(i).DrawCount(), 0);
  if (!c.changes.empty()) {
    EXPECT_GT(keptScenes, 0) << "a monitor that stayed kept its scene";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DisplayFrames,
    ::testing::Values(
        Case{"OneMonitor", {Monitor(0, 0, 640, 480, 96, true)}, {}},
        Case{"SideBySide", {Monitor(0, 0, 640, 480, 96, true), Monitor(640, 0, 640, 480, 96)}, {}},
        Case{"SecondaryLeftAndLower", {Monitor(0, 0, 640, 480, 96, true), Monitor(-400, 0, 400, 300, 96)}, {}},
        Case{"Mirrored", {Monitor(0, 0, 640, 480, 96, true), Monitor(0, 0, 640, 480, 96)}, {}},
        Case{"HalfOverlap", {Monitor(0, 0, 640, 480, 96, true), Monitor(320, 240, 640, 480, 96)}, {}},
        Case{"HighDpiLeftOfThePrimary", {Monitor(0, 0, 640, 480, 96, true), Monitor(-960, 0, 960, 720, 192)}, {}},
        Case{"HighDpiPrimaryBesideAnOddSizedMonitor",
             {Monitor(0, 0, 960, 720, 192, true), Monitor(960, -100, 801, 601, 96), Monitor(-500, 0, 500, 375, 288)},
             {}},
        Case{"MonitorRemovedThenAddedElsewhere",
             {Monitor(0, 0, 640, 480, 96, true), Monitor(640, 0, 400, 300, 96)},
             {Change{150, {Monitor(0, 0, 640, 480, 96, true)}},
              Change{300, {Monitor(0, 0, 640, 480, 96, true), Monitor(-400, 100, 400, 300, 96)}}}},
        Case{"PrimaryChangesDpi",
             {Monitor(0, 0, 640, 480, 96, true), Monitor(640, 0, 400, 300, 96)},
             {Change{200, {Monitor(0, 0, 640, 480, 192, true), Monitor(640, 0, 400, 300, 96)}}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
