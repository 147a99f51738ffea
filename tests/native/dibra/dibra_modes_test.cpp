#include <gtest/gtest.h>

#include <vector>

#include "dibra/dibra_modes.h"

namespace {

DibraModeList Modes(const std::vector<ModeEntry>& modes) {
  DibraModeList list = {};
  for (const ModeEntry& m : modes) DibraAddMode(&list, m.width, m.height, 8);
  return list;
}

TEST(DibraFindMode, ChoosesAsTheTableSays) {
  struct Case {
    const char* what;
    std::vector<ModeEntry> modes;
    int width, height;
    int expected;
  };
  const Case cases[] = {
      {"exact match last in the list", {{1024, 768}, {1280, 1024}, {800, 600}}, 800, 600, 2},
      {"exact match wins over a smaller area earlier",
       {{640, 480}, {800, 600}}, 640, 480, 0},
      {"smallest larger area", {{1280, 1024}, {320, 200}, {1024, 768}, {1152, 864}}, 800, 600, 2},
      {"first of equal areas", {{1200, 800}, {960, 1000}, {1000, 960}}, 900, 700, 0},
      {"too narrow or too low does not fit", {{1600, 500}, {700, 1200}}, 800, 600, -1},
      {"empty list", {}, 640, 480, -1},
      {"larger in one direction only still counts", {{640, 600}}, 640, 480, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DibraFindMode(Modes(c.modes), c.width, c.height), c.expected) << c.what;
}

TEST(DibraAddMode, KeepsOnlyEightBitModesAndAtMost64) {
  DibraModeList list = {};
  EXPECT_FALSE(DibraAddMode(&list, 800, 600, 16));
  EXPECT_FALSE(DibraAddMode(&list, 800, 600, 32));
  EXPECT_EQ(list.count, 0);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(DibraAddMode(&list, 100 + i, 100, 8));
  EXPECT_FALSE(DibraAddMode(&list, 800, 600, 8)) << "the 65th mode is ignored";
  EXPECT_EQ(list.count, 64);
  EXPECT_EQ(DibraFindMode(list, 800, 600), -1);
  EXPECT_EQ(DibraFindMode(list, 163, 100), 63);
}

}  // namespace
