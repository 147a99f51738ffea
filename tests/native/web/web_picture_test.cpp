// The page's picture against the reference canvas: after every frame, the
// RGBA pixels the page would have put (the whole canvas first, then only
// the changed rectangles) must be the scene's full clear-and-draw picture in
// k x k blocks, black where k leaves pixels over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "patterns/pattern_table.h"
#include "reference_canvas.h"
#include "shipped_archive.h"
#include "web_picture.h"

namespace {

const uint8_t* Art() {
  static const std::vector<uint32_t> archive = ReadShippedArchive(MIPO_ASSETS_DIR "/mipo.dar");
  static const bool registered =
      !archive.empty() &&
      PatEntryDARImage(0, 27, kPatKindResource, reinterpret_cast<const uint8_t*>(archive.data())) == 27;
  return registered ? reinterpret_cast<const uint8_t*>(PatColourTable(0).colours) : nullptr;
}

struct Case {
  const char* name;
  int width, height, dpi, objects;
  int scale;  // expected
};

class WebPictureTest : public ::testing::TestWithParam<Case> {};

TEST_P(WebPictureTest, CanvasFollowsTheSceneThroughChangedRectangles) {
  const Case& c = GetParam();
  const uint8_t* colours = Art();
  ASSERT_NE(colours, nullptr);
  auto picture = std::make_unique<WebPicture>();
  picture->SetColours(colours);
  picture->Resize(c.width, c.height, c.dpi, c.objects);
  EXPECT_EQ(picture->Scale(), c.scale);
  EXPECT_EQ(picture->SceneWidth(), c.width / c.scale);
  EXPECT_EQ(picture->SceneHeight(), c.height / c.scale);

  // The canvas as the page keeps it: only what each frame lists is put.
  const size_t bytes = static_cast<size_t>(c.width) * c.height * 4;
  std::vector<uint8_t> canvas(bytes, 0x55);
  const int frames = 160;
  for (int f = 1; f <= frames; ++f) {
    const int n = picture->Frame();
    if (f == 1) {
      ASSERT_GE(n, 1);
      const ScreenRect& r = picture->Rects()[0];
      EXPECT_EQ(r.Width() * r.Height(), (c.width / c.scale) * (c.height / c.scale) * c.scale * c.scale)
          << "the first frame puts the whole scene";
    }
    for (int i = 0; i < n; ++i) {
      const ScreenRect& r = picture->Rects()[i];
      ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= c.width && r.bottom <= c.height && !r.Empty());
      for (int y = r.top; y < r.bottom; ++y) {
        const size_t at = (static_cast<size_t>(y) * c.width + r.left) * 4;
        std::memcpy(&canvas[at], picture->Rgba() + at, static_cast<size_t>(r.Width()) * 4);
      }
    }
    if (f == 1 || f % 40 == 0) {
      const std::vector<uint8_t> expected =
          ReferenceCanvas(c.width, c.height, c.dpi, c.objects, f, colours);
      ASSERT_EQ(std::memcmp(canvas.data(), expected.data(), bytes), 0) << "frame " << f;
    }
  }
}

// 1.25 and 1.5 device pixels a CSS pixel give 120 and 144 dpi, scale 1;
// 2 gives 192, scale 2, with an odd pixel left over; 3 gives 288, scale 3.
INSTANTIATE_TEST_SUITE_P(
    Screens, WebPictureTest,
    ::testing::Values(Case{"ratio1", 640, 480, 96, 31, 1}, Case{"ratio1_25", 1000, 750, 120, 10, 1},
                      Case{"ratio1_5", 960, 720, 144, 50, 1}, Case{"ratio2_odd", 1281, 961, 192, 31, 2},
                      Case{"ratio3", 1920, 1443, 288, 31, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(WebPicture, PutAllRepaintsTheWholeCanvasWithoutMovingTheScene) {
  const uint8_t* colours = Art();
  ASSERT_NE(colours, nullptr);
  auto picture = std::make_unique<WebPicture>();
  picture->SetColours(colours);
  picture->Resize(801, 601, 192, 31);  // scale 2: a black column and row at the edges
  for (int f = 0; f < 30; ++f) picture->Frame();
  const std::vector<uint8_t> before(picture->Rgba(), picture->Rgba() + 801 * 601 * 4);
  const int n = picture->PutAll();
  int64_t area = 0;
  for (int i = 0; i < n; ++i) area += int64_t{picture->Rects()[i].Width()} * picture->Rects()[i].Height();
  EXPECT_EQ(area, 801 * 601) << "the scene's view and the gaps cover the canvas once";
  EXPECT_EQ(std::memcmp(before.data(), picture->Rgba(), before.size()), 0);
  EXPECT_EQ(std::memcmp(picture->Rgba(), ReferenceCanvas(801, 601, 192, 31, 30, colours).data(), before.size()), 0);
}

}  // namespace
