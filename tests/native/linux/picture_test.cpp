#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hack_picture.h"

namespace {

TEST(HackColours, ComponentsScaleToTheirFields) {
  const struct {
    uint8_t c;
    uint32_t mask;
    uint32_t want;
  } cases[] = {
      {0x00, 0xFF0000, 0x000000}, {0xFF, 0xFF0000, 0xFF0000}, {0x12, 0x0000FF, 0x000012},
      {0x80, 0x00FF00, 0x008000},
      // 10-bit fields (depth 30): the top bits repeat below, white stays full.
      {0xFF, 0x3FF00000, 0x3FF00000}, {0x80, 0x000003FF, 0x202}, {0x00, 0x3FF, 0},
      // 5- and 6-bit fields keep the top bits.
      {0xFF, 0xF800, 0xF800}, {0x84, 0x07E0, 0x0420}, {0x08, 0x001F, 0x01},
      {0x55, 0, 0},
      // Fields that reach bit 31.
      {0xFF, 0xFF000000, 0xFF000000}, {0x12, 0xFF000000, 0x12000000}, {0x80, 0x80000000, 0x80000000},
      {0x40, 0xC0000000, 0x40000000}, {0xAB, 0xFFFFFFFF, 0xABABABAB},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleToMask(c.c, c.mask), c.want) << std::hex << int{c.c} << " " << c.mask;
}

TEST(HackColours, TableFollowsTheVisualsMasksAndByteOrder) {
  // Colour table entries are blue, green, red, reserved.
  std::vector<uint8_t> table(1024, 0);
  const uint8_t entry7[4] = {0x30, 0x20, 0x10, 0x99};
  std::copy(entry7, entry7 + 4, table.begin() + 28);
  uint32_t out[256];
  MapColourTable(table.data(), PixelMasks{0xFF0000, 0x00FF00, 0x0000FF}, false, out);
  EXPECT_EQ(out[7], 0x102030u);
  EXPECT_EQ(out[0], 0u);
  MapColourTable(table.data(), PixelMasks{0x0000FF, 0x00FF00, 0xFF0000}, false, out);
  EXPECT_EQ(out[7], 0x302010u);
  MapColourTable(table.data(), PixelMasks{0xFF0000, 0x00FF00, 0x0000FF}, true, out);
  EXPECT_EQ(out[7], 0x30201000u);
}

// A depth-32 visual keeps alpha in the bits no colour mask covers: they are
// all set, so that a compositor shows the picture opaque. Bits beyond the
// depth are no part of the pixel and stay clear.
TEST(HackColours, BitsOutsideTheMasksAreSet) {
  std::vector<uint8_t> table(1024, 0);
  const uint8_t entry7[4] = {0x30, 0x20, 0x10, 0x99};
  std::copy(entry7, entry7 + 4, table.begin() + 28);
  const struct {
    PixelMasks masks;
    bool swap;
    uint32_t black, entry7;
  } cases[] = {
      {{0xFF0000, 0x00FF00, 0x0000FF, 32}, false, 0xFF000000, 0xFF102030},
      {{0xFF0000, 0x00FF00, 0x0000FF, 32}, true, 0x000000FF, 0x302010FF},
      {{0xFF0000, 0x00FF00, 0x0000FF, 24}, false, 0, 0x102030},
      {{0x3FF00000, 0x000FFC00, 0x000003FF, 30}, false, 0, 0x040200C0},
      // Alpha in the low byte.
      {{0xFF000000, 0x00FF0000, 0x0000FF00, 32}, false, 0x000000FF, 0x102030FF},
  };
  for (const auto& c : cases) {
    uint32_t out[256];
    MapColourTable(table.data(), c.masks, c.swap, out);
    EXPECT_EQ(out[0], c.black) << std::hex << c.masks.red << " depth " << std::dec << c.masks.depth;
    EXPECT_EQ(out[7], c.entry7) << std::hex << c.masks.red << " depth " << std::dec << c.masks.depth;
  }
}

TEST(HackPictureSize, ResizeResetsTheSceneToTheNewSize) {
  HackPicture p;
  ASSERT_TRUE(p.Resize(640, 480, 1, 31));
  p.Frame();
  ASSERT_TRUE(p.Resize(1000, 300, 1, 31));
  EXPECT_EQ(p.Width(), 1000);
  EXPECT_EQ(p.Height(), 300);
  EXPECT_EQ(p.Scale(), 1);
  EXPECT_EQ(p.GetScene().W(), 1000);
  EXPECT_EQ(p.GetScene().H(), 300);
  EXPECT_EQ(p.GetScene().cat.x, 1100.0);  // the cat walks in again from the right
  ASSERT_TRUE(p.Resize(0, -4, 1, 31));
  EXPECT_EQ(p.Width(), 1);
  EXPECT_EQ(p.Height(), 1);
}

// At scale k the scene has 1/k of the window's pixels; the first present
// is the whole window: the scene's view k times over, and the pixels k
// leaves over at the right and bottom.
TEST(HackPictureSize, TheSceneRunsAtOneKthOfTheWindow) {
  for (int k : {1, 2, 3}) {
    HackPicture p;
    ASSERT_TRUE(p.Resize(1025, 769, k, 31));
    EXPECT_EQ(p.Scale(), k);
    EXPECT_EQ(p.GetScene().W(), 1025 / k) << k;
    EXPECT_EQ(p.GetScene().H(), 769 / k) << k;
    p.Frame();
    std::vector<uint8_t> covered(1025 * 769, 0);
    p.PresentAll([&](const SurfaceRect* rects, int count, int x, int y, int scale) {
      for (int i = 0; i < count; ++i)
        for (int sy = y + rects[i].top * scale; sy < y + rects[i].bottom * scale; ++sy)
          for (int sx = x + rects[i].left * scale; sx < x + rects[i].right * scale; ++sx)
            ++covered[static_cast<size_t>(sy) * 1025 + sx];
    });
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 1025 * 769) << k;
  }
}

}  // namespace

#include "fps_meter.h"

namespace {

TEST(HackFps, FramesAndCpuOfEachSecond) {
  FpsMeter m;
  EXPECT_FALSE(m.Frame(5000000, 700000));  // the start
  // 40 frames over a second, the CPU 125 ms of it.
  for (int i = 1; i < 40; ++i) EXPECT_FALSE(m.Frame(5000000 + i * 25000, 700000 + i * 3000));
  EXPECT_EQ(m.Rate(), "");
  EXPECT_TRUE(m.Frame(6000000, 825000));
  EXPECT_EQ(m.Rate(), "FPS: 40.0");
  EXPECT_EQ(m.Load(), "Load: 12.5%");
  // A slow second: 2 frames over 1.2 s, a whole core busy.
  EXPECT_FALSE(m.Frame(6600000, 1425000));
  EXPECT_TRUE(m.Frame(7200000, 2025000));
  EXPECT_EQ(m.Rate(), "FPS: 1.7");
  EXPECT_EQ(m.Load(), "Load: 100.0%");
}

}  // namespace
