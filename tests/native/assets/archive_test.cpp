// The built pattern archive against the saver's table of 27 patterns.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "patterns/dar_format.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Row {
  int number;
  const char* name;  // "" for none
  int width, height, pitch, headerLength;
};

// Numbers, names, sizes, pitches and header lengths of the saver's archive.
const Row kTable[] = {
    {0, "mipo", 118, 115, 108, 22},        {1, "", 118, 115, 112, 10},
    {2, "", 118, 115, 104, 10},            {3, "", 118, 115, 104, 10},
    {4, "", 118, 115, 112, 10},            {5, "mipo_s", 30, 29, 40, 22},
    {6, "", 30, 29, 40, 10},               {7, "", 30, 29, 40, 10},
    {8, "", 30, 29, 40, 10},               {9, "", 30, 29, 40, 10},
    {10, "sc_grape", 280, 240, 284, 26},   {11, "", 280, 240, 284, 10},
    {12, "sc_grape_s", 70, 60, 100, 26},   {13, "", 70, 60, 100, 10},
    {14, "sc_object", 120, 100, 120, 26},  {15, "", 120, 100, 120, 10},
    {16, "", 120, 100, 120, 10},           {17, "", 120, 100, 120, 10},
    {18, "sc_object_s", 30, 25, 48, 30},   {19, "", 30, 25, 48, 10},
    {20, "", 30, 25, 48, 10},              {21, "", 30, 25, 48, 10},
    {22, "sc_box", 100, 100, 76, 22},      {23, "sc_box_s", 25, 25, 24, 26},
    {24, "fubuki", 2, 2, 12, 22},          {25, "", 2, 2, 12, 10},
    {26, "", 2, 2, 12, 10},
};

struct Pattern {
  DarEntry entry;
  std::vector<uint8_t> pixels, opaque;  // top-down
  size_t longestRow = 0;
};

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadAll(std::string(MIPO_ASSETS_DIR) + "/mipo.dar");
    ASSERT_GE(bytes_.size(), kDarEntryTableOffset) << "build the assets first";
    const uint8_t* p = bytes_.data() + kDarEntryTableOffset;
    const uint8_t* end = bytes_.data() + bytes_.size();
    for (int k = 0; k < DarPatternCount(bytes_.data()) && p < end; ++k) {
      Pattern pat;
      p = DarReadEntry(p, DarVersion(bytes_.data()), &pat.entry);
      ASSERT_LE(p, end) << "pattern " << k << " runs past the end";
      const size_t w = static_cast<size_t>(pat.entry.width);
      pat.pixels.assign(w * pat.entry.height, 0);
      pat.opaque.assign(w * pat.entry.height, 0);
      for (int row = 0; row < pat.entry.height; ++row) {
        const uint8_t* stored = pat.entry.pixels + static_cast<size_t>(row) * pat.entry.pitch;
        const size_t y = static_cast<size_t>(pat.entry.height - 1 - row);
        const size_t used = DarDecodeRow(stored, pat.entry.width, &pat.pixels[y * w], &pat.opaque[y * w]);
        ASSERT_LE(used, pat.entry.pitch) << "pattern " << k << " row " << row;
        for (size_t i = used; i < pat.entry.pitch; ++i)
          ASSERT_EQ(stored[i], 0) << "pattern " << k << " row " << row << " padding";
        pat.longestRow = std::max(pat.longestRow, used);
      }
      patterns_.push_back(std::move(pat));
    }
    end_ = p;
  }

  std::vector<uint8_t> bytes_;
  std::vector<Pattern> patterns_;
  const uint8_t* end_ = nullptr;
};

TEST_F(Archive, HeaderAndSizeAreTheSaversArchive) {
  EXPECT_TRUE(DarHasMagic(bytes_.data()));
  EXPECT_EQ(DarVersion(bytes_.data()), 1);
  EXPECT_EQ(DarPatternCount(bytes_.data()), 27);
  EXPECT_EQ(DarU32(bytes_.data() + kDarPaletteBlockOffset), 4u);
  EXPECT_EQ(bytes_.size(), 278784u);
  ASSERT_EQ(patterns_.size(), 27u);
  EXPECT_EQ(end_, bytes_.data() + bytes_.size()) << "the last entry ends the archive";
}

TEST_F(Archive, EveryPatternMatchesTheTable) {
  ASSERT_EQ(patterns_.size(), 27u);
  for (const Row& row : kTable) {
    SCOPED_TRACE("pattern " + std::to_string(row.number));
    const DarEntry& e = patterns_[row.number].entry;
    EXPECT_EQ(e.name ? std::string(e.name) : std::string(), row.name);
    EXPECT_EQ(e.width, row.width);
    EXPECT_EQ(e.height, row.height);
    EXPECT_EQ(e.pitch, row.pitch);
    EXPECT_EQ(e.headerLength, row.headerLength);
    EXPECT_EQ(e.background, 249);
    EXPECT_EQ(e.hotX, 0);
    EXPECT_EQ(e.hotY, 0);
    EXPECT_EQ(e.visibleHeight, e.height);
    EXPECT_EQ(patterns_[row.number].longestRow, e.pitch) << "pitch is the longest encoded row";
    EXPECT_EQ((e.pixels - bytes_.data()) % 4, 0);
  }
}

TEST_F(Archive, PaletteKeepsTheSystemColoursAtBothEnds) {
  const uint8_t* table = DarColourTable(bytes_.data() + kDarPaletteBlockOffset);
  // blue, green, red of the sixteen standard colours
  const uint8_t low[8][3] = {{0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                             {128, 0, 0},   {128, 0, 128}, {128, 128, 0}, {192, 192, 192}};
  const uint8_t high[8][3] = {{128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                              {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(table[i * 4 + c], low[i][c]) << "entry " << i;
      EXPECT_EQ(table[(248 + i) * 4 + c], high[i][c]) << "entry " << 248 + i;
    }
  for (int i : {8, 9, 246, 247})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(table[i * 4 + c], 0) << "entry " << i << " is black";
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i * 4 + 3], 0) << "reserved byte of " << i;
  EXPECT_EQ(table[249 * 4 + 2], 255) << "249 is pure red";
}

TEST_F(Archive, PixelsUseOnlyTheArtsColoursNeverTheTransparentIndex) {
  for (size_t k = 0; k < patterns_.size(); ++k) {
    const Pattern& p = patterns_[k];
    size_t opaque = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
      if (!p.opaque[i]) continue;
      ++opaque;
      ASSERT_NE(p.pixels[i], 249) << "pattern " << k;
      // 8, 9, 246, 247 show the system's colours on an 8-bit screen
      ASSERT_TRUE(p.pixels[i] >= 10 && p.pixels[i] <= 245)
          << "pattern " << k << " uses entry " << int(p.pixels[i]);
    }
    EXPECT_GT(opaque * 10, p.pixels.size()) << "pattern " << k << " is nearly empty";
  }
}

TEST_F(Archive, RightCornersMirrorTheLeftOnes) {
  for (auto [left, right] : {std::pair{10, 11}, std::pair{12, 13}}) {
    const Pattern& l = patterns_[left];
    const Pattern& r = patterns_[right];
    const int w = l.entry.width;
    for (int y = 0; y < l.entry.height; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t a = static_cast<size_t>(y) * w + x, b = static_cast<size_t>(y) * w + (w - 1 - x);
        ASSERT_EQ(l.opaque[a], r.opaque[b]) << left << " at " << x << "," << y;
        if (l.opaque[a]) {
          ASSERT_EQ(l.pixels[a], r.pixels[b]) << left << " at " << x << "," << y;
        }
      }
  }
}

TEST_F(Archive, AnimationFramesAndVariantsDiffer) {
  // walking frames alternate, every pose is its own picture, the four
  // sprigs and three flakes differ in colour
  auto same = [&](int a, int b) {
    return patterns_[a].pixels == patterns_[b].pixels && patterns_[a].opaque == patterns_[b].opaque;
  };
  for (int first : {0, 5})
    for (int a = first; a < first + 5; ++a)
      for (int b = a + 1; b < first + 5; ++b) EXPECT_FALSE(same(a, b)) << a << " and " << b;
  for (int first : {14, 18, 24}) {
    const int n = first == 24 ? 3 : 4;
    for (int a = first; a < first + n; ++a)
      for (int b = a + 1; b < first + n; ++b) EXPECT_FALSE(same(a, b)) << a << " and " << b;
  }
}

TEST_F(Archive, BoxStandsOnTheCatsGroundLine) {
  // Drawn at (x - 70, ground + 15), the box's bottom row is the cat's
  // bottom row (115 = 15 + 100), so both patterns must reach their last row.
  for (int k : {2, 22, 7, 23}) {
    const Pattern& p = patterns_[k];
    const size_t last = static_cast<size_t>(p.entry.height - 1) * p.entry.width;
    bool any = false;
    for (int x = 0; x < p.entry.width; ++x) any = any || p.opaque[last + x];
    EXPECT_TRUE(any) << "pattern " << k << " has feet on its bottom row";
  }
}

}  // namespace
