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

MonitorInfo Monitor(int left, int top, int width, int height, int dpi, bool primary = false) {
  return MonitorInfo{ScreenRect{left, top, left + width, top + height}, dpi, primary};
}

struct Case {
  const char* name;
  std::vector<MonitorInfo> monitors;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DisplayFrames : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayFrames, WhatIsPresentedShowsEveryMonitorsOwnScene) {
  for (int p = 0; p < 27; ++p) ASSERT_NE(PatTable[p].paletteBlock, nullptr) << "the shipped art is registered";
  const Case& c = GetParam();
  DisplayLayout layout;
  PlanDisplays(c.monitors.data(), static_cast<int>(c.monitors.size()), &layout);
  const int vw = layout.virtualScreen.Width(), vh = layout.virtualScreen.Height();
  const int obj = 30;

  auto frame = std::make_unique<DisplayFrame>();
  frame->Reset(layout, obj, false);
  Buffer buffer(vw, vh);
  std::memset(buffer.bytes.data(), 0x5A, buffer.bytes.size());  // what a new buffer may hold
  Buffer screen(vw, vh, false);
  std::memset(screen.bytes.data(), 0xA5, screen.bytes.size());  // the desktop under the window

  // Each monitor's reference: the same scene from the same start, cleared
  // and drawn whole every frame into a buffer of its own.
  std::vector<std::unique_ptr<Scene>> refScenes;
  std::vector<Buffer> refs;
  for (int i = 0; i < layout.count; ++i) {
    const MonitorPlace& p = layout.places[i];
    refScenes.push_back(std::make_unique<Scene>());
    refScenes.back()->random().Seed(p.seed);
    refScenes.back()->ResetScene(p.view.Width(), p.view.Height(), obj, false);
    refs.emplace_back(p.view.Width(), p.view.Height());
  }

  auto present = [&](const SurfaceRect* rects, int count, int x, int y, int scale) {
    for (int r = 0; r < count; ++r) {
      for (int by = rects[r].top; by < rects[r].bottom; ++by)
        for (int bx = rects[r].left; bx < rects[r].right; ++bx)
          for (int j = 0; j < scale; ++j)
            for (int i = 0; i < scale; ++i) screen.At(x + bx * scale + i, y + by * scale + j) = buffer.At(bx, by);
    }
  };

  for (int f = 1; f <= kFrames; ++f) {
    frame->Update();
    frame->Paint(buffer.view);
    frame->PresentChanges(present);

    std::vector<uint8_t> want(static_cast<size_t>(vw) * vh, 0);
    for (int i = 0; i < layout.count; ++i) {
      const MonitorPlace& p = layout.places[i];
      Scene& s = *refScenes[i];
      Buffer& ref = refs[i];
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
    if (screen.bytes != want) {
      for (size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(screen.bytes[k], want[k]) << "frame " << f << ", screen pixel (" << k % vw << ", " << k / vw << ")";
    }
  }
  // The scenes moved on: something other than the first frame was shown.
  for (int i = 0; i < layout.count; ++i) EXPECT_GT(frame->painter(i).DrawCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DisplayFrames,
    ::testing::Values(
        Case{"OneMonitor", {Monitor(0, 0, 640, 480, 96, true)}},
        Case{"SecondaryLeftAndLower", {Monitor(0, 0, 640, 480, 96, true), Monitor(-400, 0, 400, 300, 96)}},
        Case{"HighDpiPrimaryBesideAnOddSizedMonitor",
             {Monitor(0, 0, 960, 720, 192, true), Monitor(960, -100, 801, 601, 96), Monitor(-500, 0, 500, 375, 288)}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
