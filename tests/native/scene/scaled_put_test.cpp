#include "scene/scaled_put.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 3 x 2 buffer (rows 4 bytes apart) onto a 7 x 5 target (rows 8 pixels
// apart), the colour of index i being i * 0x01010101.
struct Fixture {
  const uint8_t indices[8] = {1, 2, 3, 9, 4, 5, 6, 9};
  uint32_t colours[256];
  std::vector<uint32_t> target = std::vector<uint32_t>(8 * 5, 0xEE);
  Fixture() {
    for (int i = 0; i < 256; ++i) colours[i] = 0x01010101u * static_cast<uint32_t>(i);
  }
  ScreenRect Put(const SurfaceRect& r, int x, int y, int scale) {
    return PutScaled(indices, 4, r, x, y, scale, colours, PixelTarget{target.data(), 8, 7, 5});
  }
  // The target as index values, 0xEE where nothing was put.
  std::vector<uint32_t> Values() const {
    std::vector<uint32_t> v;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const uint32_t p = target[static_cast<size_t>(y) * 8 + x];
        v.push_back(p == 0xEE ? 0xEE : p & 0xFF);
      }
    return v;
  }
};

TEST(PutScaled, OneToOneKeepsBothStrides) {
  Fixture f;
  const ScreenRect r = f.Put(SurfaceRect{0, 0, 3, 2}, 1, 1, 1);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 3);
  const uint32_t E = 0xEE;
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{E, E, E, E, E, E, E,  //
                                               E, 1, 2, 3, E, E, E,  //
                                               E, 4, 5, 6, E, E, E,  //
                                               E, E, E, E, E, E, E,  //
                                               E, E, E, E, E, E, E}));
  EXPECT_EQ(f.target[8 + 8 + 7], 0xEEu);  // the pixel past the target's width
}

TEST(PutScaled, EachIndexAKByKBlockCutToTheTarget) {
  Fixture f;
  // Buffer columns 1..2 of both rows at scale 3 from (-2, 0): column 1
  // shows at x 1..3, column 2 at 4..6; rows 0..2 and 3..4 (cut at 5).
  const ScreenRect r = f.Put(SurfaceRect{1, 0, 3, 2}, -2, 0, 3);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 7);
  EXPECT_EQ(r.bottom, 5);
  const uint32_t E = 0xEE;
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{E, 2, 2, 2, 3, 3, 3,  //
                                               E, 2, 2, 2, 3, 3, 3,  //
                                               E, 2, 2, 2, 3, 3, 3,  //
                                               E, 5, 5, 5, 6, 6, 6,  //
                                               E, 5, 5, 5, 6, 6, 6}));
  // Cut at the left and the top in the middle of a block.
  Fixture g;
  g.Put(SurfaceRect{0, 0, 2, 2}, -1, -1, 2);
  EXPECT_EQ(g.Values(), (std::vector<uint32_t>{1, 2, 2, E, E, E, E,  //
                                               4, 5, 5, E, E, E, E,  //
                                               4, 5, 5, E, E, E, E,  //
                                               E, E, E, E, E, E, E,  //
                                               E, E, E, E, E, E, E}));
  // Wholly outside: nothing.
  Fixture h;
  EXPECT_TRUE(h.Put(SurfaceRect{0, 0, 3, 2}, 7, 0, 1).Empty());
  EXPECT_EQ(h.Values(), std::vector<uint32_t>(35, E));
}

}  // namespace
