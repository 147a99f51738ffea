#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dibra/dibra_internal.h"
#include "error_recorder.h"

namespace {

// The instance table is library-wide: every test leaves it empty.
class InstanceTable : public ::testing::Test {
 protected:
  void TearDown() override {
    for (DIBRA& d : d_) DibraUnregister(&d);
    EXPECT_EQ(DibraSlotCount, 0);
    EXPECT_EQ(DibraSlots, nullptr);
  }
  DIBRA d_[4] = {};
};

TEST_F(InstanceTable, RegistersOnceAndReusesTheLastFreeSlot) {
  EXPECT_EQ(DibraRegister(&d_[0]), DibraRegistration::New);
  EXPECT_EQ(DibraRegister(&d_[0]), DibraRegistration::Already);
  EXPECT_EQ(DibraRegister(&d_[1]), DibraRegistration::New);
  EXPECT_EQ(DibraRegister(&d_[2]), DibraRegistration::New);
  ASSERT_EQ(DibraSlotCount, 3);
  DibraSlots[0].instance = nullptr;  // two free slots, 0 and 1
  DibraSlots[1].instance = nullptr;
  EXPECT_EQ(DibraRegister(&d_[3]), DibraRegistration::New);
  EXPECT_EQ(DibraSlotCount, 3);
  EXPECT_EQ(DibraSlots[1].instance, &d_[3]);
  EXPECT_EQ(DibraSlots[0].instance, nullptr);
}

TEST_F(InstanceTable, UnregisteringTrimsAfterTheLastInstanceLeft) {
  for (DIBRA& d : d_) DibraRegister(&d);
  DibraSlots[1].savedPixels = static_cast<uint8_t*>(std::malloc(16));  // freed with the slot
  EXPECT_TRUE(DibraUnregister(&d_[1]));
  EXPECT_EQ(DibraSlotCount, 4);
  EXPECT_EQ(DibraSlots[1].instance, nullptr);
  EXPECT_EQ(DibraSlots[1].savedPixels, nullptr);
  EXPECT_TRUE(DibraUnregister(&d_[3]));
  EXPECT_EQ(DibraSlotCount, 3) << "cut to one past the last slot holding another instance";
  EXPECT_FALSE(DibraUnregister(&d_[3]));
  EXPECT_TRUE(DibraUnregister(&d_[2]));
  EXPECT_EQ(DibraSlotCount, 1) << "the free slot 1 goes too";
  EXPECT_TRUE(DibraUnregister(&d_[0]));
  EXPECT_EQ(DibraSlotCount, 0);
}

DIBRA WithHeader(int width, int biHeight, int direction) {
  DIBRA d = {};
  d.header.biBitCount = 8;
  d.header.biWidth = width;
  d.header.biHeight = biHeight;
  d.width = width;
  d.height = biHeight < 0 ? -biHeight : biHeight;
  d.direction = direction;
  return d;
}

TEST(DibraGeometry, BottomUpAndTopDownRows) {
  DIBRA up = WithHeader(641, 3, 1);
  DibraRecomputeRows(&up);
  EXPECT_EQ(up.pitch, 644);
  EXPECT_EQ(up.rowStep, -644);
  EXPECT_EQ(up.topRowOffset, 2 * 644);
  EXPECT_EQ(up.clip.right, 641);
  EXPECT_EQ(up.clip.bottom, 3);

  DIBRA down = WithHeader(640, -3, -1);
  DibraRecomputeRows(&down);
  EXPECT_EQ(down.rowStep, 640);
  EXPECT_EQ(down.topRowOffset, 0);
}

TEST(DibraGeometry, ADibSectionGivesSizeAndBufferASurfaceTakesThemAway) {
  DIBRA d = WithHeader(10, -5, 1);
  uint8_t pixels[60];
  d.width = d.height = 0;
  DibraRecomputeFromSection(&d, pixels);
  EXPECT_EQ(d.bits, pixels);
  EXPECT_EQ(d.width, 10);
  EXPECT_EQ(d.height, 5);
  EXPECT_EQ(d.direction, -1);
  EXPECT_EQ(d.pitch, 12);
  EXPECT_EQ(d.rowStep, 12);

  DibraRecomputeForSurface(&d);
  EXPECT_EQ(d.bits, nullptr);
  EXPECT_EQ(d.direction, -1);
}

// A bottom-up buffer whose pixel (x, y) is f(x, y).
std::vector<uint8_t> BottomUp(int w, int h, uint8_t (*f)(int, int)) {
  const int stride = DibraRowSize(w);
  std::vector<uint8_t> b(static_cast<size_t>(stride) * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[static_cast<size_t>(h - 1 - y) * stride + x] = f(x, y);
  return b;
}
uint8_t At(const std::vector<uint8_t>& b, int w, int h, int x, int y) {
  return b[static_cast<size_t>(h - 1 - y) * DibraRowSize(w) + x];
}
uint8_t Pattern(int x, int y) { return static_cast<uint8_t>(x * 3 + y * 7); }

TEST(DibraKeepPicture, GrowingKeepsTheTopLeftAndShrinkingDropsRightAndBottom) {
  const std::vector<uint8_t> old = BottomUp(13, 9, Pattern);
  std::vector<uint8_t> grown(static_cast<size_t>(DibraRowSize(22)) * 15, 0x55);
  DibraKeepPicture(old.data(), 13, 9, grown.data(), 22, 15);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 22; ++x)
      ASSERT_EQ(At(grown, 22, 15, x, y), x < 13 && y < 9 ? Pattern(x, y) : 0x55) << x << "," << y;

  std::vector<uint8_t> shrunk(static_cast<size_t>(DibraRowSize(6)) * 4, 0x55);
  DibraKeepPicture(old.data(), 13, 9, shrunk.data(), 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(At(shrunk, 6, 4, x, y), Pattern(x, y)) << x << "," << y;
}

TEST(DibraFillRows, FillsEveryRowButNotThePadding) {
  std::vector<uint8_t> b(8 * 3, 0);
  DibraFillRows(b.data(), 5, 3, 8, 0xAB);
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(b[r * 8 + x], x < 5 ? 0xAB : 0) << r << "," << x;
}

TEST(DibraPackBottomUp, ATopDownViewBecomesBottomRowFirst) {
  const int w = 5, h = 3;
  uint8_t topDown[8 * 3];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 8; ++x) topDown[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
  SurfaceView v = {w, h, topDown, 0, 8, 0, 0, w, h};
  std::vector<uint8_t> out(static_cast<size_t>(DibraRowSize(w)) * h, 0xEE);
  DibraPackBottomUp(v, out.data());
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) EXPECT_EQ(out[r * 8 + x], 10 * (h - 1 - r) + x) << r << "," << x;
}

// A fill stays inside both its rectangle and the view's clip rectangle, on
// a bottom-up buffer with padded rows.
TEST(SurfaceFill, FillsTheRectangleCutToTheClip) {
  const int w = 6, h = 4, stride = 8;
  std::vector<uint8_t> b(static_cast<size_t>(stride) * h, 0);
  const SurfaceView v{w, h, b.data(), (h - 1) * stride, -stride, 1, 1, 5, 3};
  SurfaceFill(v, SurfaceRect{-3, 0, 4, 10}, 7);
  SurfaceFill(v, SurfaceRect{4, 0, 4, 4}, 9);  // empty
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      EXPECT_EQ(b[static_cast<size_t>(h - 1 - y) * stride + x], inside ? 7 : 0) << x << "," << y;
    }
  SurfaceFillAll(v, 5);
  EXPECT_EQ(b[static_cast<size_t>(h - 1 - 2) * stride + 4], 5);
  EXPECT_EQ(b[static_cast<size_t>(h - 1 - 0) * stride + 4], 0) << "above the clip";
}

// The posix stand-in: an instance with memory pixels, drawn through a view.
TEST(DibraStandIn, SizesClearsAndDrawsThroughTheView) {
  DIBRA d = {};
  DibraInit(&d);
  SurfaceView v;
  EXPECT_EQ(DibraBeginDraw(&v, &d), 0) << "no buffer yet";
  EXPECT_EQ(v.bits, nullptr);
  DibraSize(&d, 7, 4, DibraColourTable{}, nullptr);
  DibraClear(&d, 0x1FF);
  ASSERT_EQ(DibraBeginDraw(&v, &d), 1);
  EXPECT_EQ(v.width, 7);
  EXPECT_EQ(v.clipRight, 7);
  EXPECT_EQ(v.clipBottom, 4);
  v.bits[v.topRowOffset + 3 * v.rowStep + 6] = 9;  // bottom-right pixel
  DibraEndDraw(&d);
  EXPECT_EQ(d.bits[6], 9) << "bottom-up: the bottom row comes first in memory";
  EXPECT_EQ(d.bits[0], 0xFF);
  DibraEnd(&d);
  EXPECT_EQ(d.self, nullptr);
}

TEST(DibraStandIn, UninitialisedInstancesAreReported) {
  ErrorRecorder errors;
  DIBRA d = {};
  DibraEnd(&d);
  DibraSize(&d, 10, 10, DibraColourTable{}, nullptr);
  EXPECT_EQ(DibraScreenMode(&d, 0x8001), 0);
  ASSERT_EQ(errors.reports().size(), 3u);
  EXPECT_EQ(errors.reports()[0].context, "DibraEnd");
  EXPECT_EQ(errors.reports()[1].context, "DibraSize");
  EXPECT_EQ(errors.reports()[2].context, "DibraScreenMode(32769)");
  for (const RecordedError& e : errors.reports()) EXPECT_EQ(e.code, -8);
}

}  // namespace
