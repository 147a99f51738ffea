#include <gtest/gtest.h>

#include <vector>

#include "dar_fixture.h"
#include "dibra/dibra.h"
#include "patterns/pat_draw.h"
#include "patterns/pattern_table.h"

namespace {

// PatDraw through the library's instance: lock, blit, unlock. The posix
// stand-in keeps a bottom-up buffer in memory.
TEST(PatDraw, DrawsIntoTheInstancesBackBuffer) {
  DibraInstance instance;
  const std::vector<uint8_t> archive = DarWriteArchive(TestPalette(), {ArtImage({"AB", ".C"})});
  ASSERT_EQ(PatEntryDARImage(0, 1, kPatKindResource, archive.data()), 1);
  instance.Size(6, 4, DibraColourTable{});
  instance.Clear(0);
  DrawRequest r{};
  r.pattern = 0;
  r.x = 3;
  r.y = 1;
  PatDraw(instance.Get(), r);
  SurfaceView v;
  ASSERT_EQ(DibraBeginDraw(&v, instance.Get()), 1);
  auto at = [&](int x, int y) { return v.bits[v.topRowOffset + y * v.rowStep + x]; };
  EXPECT_EQ(at(3, 1), 10);
  EXPECT_EQ(at(4, 1), 11);
  EXPECT_EQ(at(3, 2), 0) << "transparent pixel left alone";
  EXPECT_EQ(at(4, 2), 12);
  int drawn = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) drawn += at(x, y) != 0;
  EXPECT_EQ(drawn, 3);
  DibraEndDraw(instance.Get());
  PatFreeFrom(0);
}

}  // namespace
