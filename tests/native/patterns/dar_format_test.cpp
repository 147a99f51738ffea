#include <gtest/gtest.h>

#include <vector>

#include "dar_fixture.h"
#include "patterns/dar_format.h"
#include "patterns/dar_writer.h"

namespace {

// Decodes every entry of an archive back into top-down images (transparent
// pixels as 249) and checks the layout rules on the way.
struct Decoded {
  DarEntry entry;
  std::vector<uint8_t> pixels;
  std::string name;
};

std::vector<Decoded> DecodeAll(const std::vector<uint8_t>& archive, const uint8_t** end) {
  std::vector<Decoded> out;
  const uint8_t* image = archive.data();
  EXPECT_TRUE(DarHasMagic(image));
  const uint8_t* p = image + kDarEntryTableOffset;
  for (int k = 0; k < DarPatternCount(image); ++k) {
    Decoded d;
    p = DarReadEntry(p, DarVersion(image), &d.entry);
    EXPECT_EQ((d.entry.pixels - image) % 4, 0) << "rows must start 4-byte aligned";
    EXPECT_EQ(d.entry.pitch % 4, 0);
    if (d.entry.name) d.name = d.entry.name;
    d.pixels.assign(static_cast<size_t>(d.entry.width) * d.entry.height, 249);
    for (int row = 0; row < d.entry.height; ++row) {
      const uint8_t* stored = d.entry.pixels + static_cast<size_t>(row) * d.entry.pitch;
      uint8_t* out_row = &d.pixels[static_cast<size_t>(d.entry.height - 1 - row) * d.entry.width];
      size_t used = DarDecodeRow(stored, d.entry.width, out_row, nullptr);
      EXPECT_LE(used, d.entry.pitch);
      for (size_t i = used; i < d.entry.pitch; ++i) EXPECT_EQ(stored[i], 0) << "row padding";
    }
    out.push_back(d);
  }
  *end = p;
  return out;
}

TEST(DarFormat, RoundTripOverATableOfImages) {
  struct Case {
    const char* what;
    DarImage image;
    int headerLength;
    int pitch;  // 0: not checked
  };
  DarImage longer = ArtImage({"AB", "C."}, "mipo", 1, 0);
  longer.extraHeader = 12;
  std::vector<Case> cases = {
      {"transparent rows", ArtImage({"....", ".AB.", "....", "C..D"}), 10, 0},
      {"last run reaches the right edge", ArtImage({"..ABC", "...AB"}), 10, 8},
      {"no transparent pixel: one run per row", ArtImage({"ABCDE", "EDCBA"}), 10, 12},
      {"flake, one pixel per row", ArtImage({"A.", ".B"}, "fubuki"), 22, 12},
      {"hot spot without a name", ArtImage({"AB", "C."}, "", 3, -2), 14, 0},
      {"name of 4", ArtImage({"A"}, "mipo"), 22, 8},
      {"name of 8", ArtImage({"A"}, "sc_grape"), 26, 0},
      {"name of 11", ArtImage({"A"}, "sc_object_s"), 30, 0},
      {"longer header from a later writer", longer, 34, 0},
  };
  std::vector<DarImage> images;
  for (auto& c : cases) images.push_back(c.image);
  std::vector<uint8_t> archive = DarWriteArchive(TestPalette(), images);
  ASSERT_FALSE(archive.empty());
  const uint8_t* end = nullptr;
  std::vector<Decoded> got = DecodeAll(archive, &end);
  ASSERT_EQ(got.size(), cases.size());
  EXPECT_EQ(end, archive.data() + archive.size()) << "the archive ends after the last entry";
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const DarImage& want = cases[i].image;
    EXPECT_EQ(got[i].entry.headerLength, cases[i].headerLength);
    if (cases[i].pitch) {
      EXPECT_EQ(got[i].entry.pitch, cases[i].pitch);
    }
    EXPECT_EQ(got[i].entry.width, want.width);
    EXPECT_EQ(got[i].entry.height, want.height);
    EXPECT_EQ(got[i].entry.visibleHeight, want.height);
    EXPECT_EQ(got[i].entry.hotX, want.hotX);
    EXPECT_EQ(got[i].entry.hotY, want.hotY);
    EXPECT_EQ(got[i].entry.background, 249);
    EXPECT_EQ(got[i].name, want.name);
    EXPECT_EQ(got[i].pixels, want.pixels);
  }
}

TEST(DarFormat, RowsAreMaximalRunsInTheDocumentedLayout) {
  const uint8_t row[] = {249, 249, 10, 11, 12, 249, 13, 249};
  std::vector<uint8_t> want = {2, 0, 3, 0, 10, 11, 12, 0,   // skip 2, count 3, padding
                               1, 0, 1, 0, 13, 0, 0, 0,     // skip 1, count 1
                               1, 0, 0, 0};                 // trailing skip, count 0
  EXPECT_EQ(DarEncodeRow(row, 8, 249), want);
  const uint8_t empty[] = {249, 249, 249};
  EXPECT_EQ(DarEncodeRow(empty, 3, 249), (std::vector<uint8_t>{3, 0, 0, 0}));
  const uint8_t full[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(DarEncodeRow(full, 5, -1), (std::vector<uint8_t>{0, 0, 5, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(DarFormat, DecodingStopsWhereTheRowEnds) {
  // A run reaching the right edge that fills the whole pitch: the bytes after
  // the row belong to someone else and must not be read as a header.
  std::vector<uint8_t> rows = {1, 0, 3, 0, 7, 8, 9, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t out[4] = {0, 0, 0, 0}, opaque[4] = {0, 0, 0, 0};
  EXPECT_EQ(DarDecodeRow(rows.data(), 4, out, opaque), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 7, 8, 9}));
  EXPECT_EQ(std::vector<uint8_t>(opaque, opaque + 4), (std::vector<uint8_t>{0, 1, 1, 1}));
}

TEST(DarFormat, VersionZeroEntriesHaveEightByteHeaders) {
  std::vector<uint8_t> archive =
      DarWriteArchive(TestPalette(), {ArtImage({"A.", ".B"}, "lost", 1, 1), ArtImage({"CC"})}, 0);
  const uint8_t* end = nullptr;
  std::vector<Decoded> got = DecodeAll(archive, &end);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].entry.pixels, archive.data() + kDarEntryTableOffset + 8);
  EXPECT_EQ(got[0].entry.hotX, 0);
  EXPECT_EQ(got[0].name, "");
  EXPECT_EQ(got[1].pixels, (std::vector<uint8_t>{12, 12}));
  EXPECT_EQ(end, archive.data() + archive.size());
}

TEST(DarFormat, SaverShapedArchiveHasTheExpectedHeaderLengths) {
  std::vector<uint8_t> archive = SaverLikeArchive();
  const uint8_t* end = nullptr;
  std::vector<Decoded> got = DecodeAll(archive, &end);
  ASSERT_EQ(got.size(), 27u);
  const int lengths[27] = {22, 10, 10, 10, 10, 22, 10, 10, 10, 10, 26, 10, 26, 10,
                           26, 10, 10, 10, 30, 10, 10, 10, 22, 26, 22, 10, 10};
  for (int k = 0; k < 27; ++k) EXPECT_EQ(got[k].entry.headerLength, lengths[k]) << k;
  EXPECT_EQ(got[24].entry.pitch, 12);
  EXPECT_EQ(end, archive.data() + archive.size());
}

}  // namespace
