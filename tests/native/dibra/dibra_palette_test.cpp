#include <gtest/gtest.h>

#include <cstring>

#include "dibra/dibra_palette.h"

namespace {

struct PaletteFixture {
  DibraColour source[256];
  DibraPaletteEntry statics[20];
  DibraPaletteEntry out[256];

  PaletteFixture() {
    for (int i = 0; i < 256; ++i)
      source[i] = DibraColour{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 7};
    for (int i = 0; i < 20; ++i)
      statics[i] = DibraPaletteEntry{static_cast<uint8_t>(100 + i), 50, static_cast<uint8_t>(i), 0x02};
    std::memset(out, 0xCC, sizeof out);
  }
  int StaticIndex(int k) const { return k < 10 ? k : 236 + k; }  // k in 0..19
};

TEST(DibraBuildPalette, AboveEightBitsTakesAllSourceColoursWithoutStatics) {
  PaletteFixture f;
  DibraColour before[256];
  std::memcpy(before, f.source, sizeof before);
  // Duplicates of the inner entries would be adjusted on a palette display.
  f.source[100] = f.source[8];
  before[100] = f.source[8];
  DibraBuildPalette(f.source, 1, 24, false, f.statics, f.out);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(f.out[i].red, before[i].rgbRed) << i;
    EXPECT_EQ(f.out[i].green, before[i].rgbGreen) << i;
    EXPECT_EQ(f.out[i].blue, before[i].rgbBlue) << i;
    EXPECT_EQ(f.out[i].flags, kDibraNoCollapse) << i;
  }
  EXPECT_EQ(std::memcmp(f.source, before, sizeof before), 0) << "nothing written back";
}

TEST(DibraBuildPalette, APrimarySurfaceMeansNoStaticsEvenOnEightBits) {
  PaletteFixture f;
  DibraBuildPalette(f.source, 1, 8, true, f.statics, f.out);
  EXPECT_EQ(f.out[0].red, f.source[0].rgbRed);
  EXPECT_EQ(f.out[0].flags, kDibraNoCollapse);
  EXPECT_EQ(f.out[255].blue, f.source[255].rgbBlue);
}

TEST(DibraBuildPalette, StaticsComeFromTheSystemAndAreWrittenBackOnlyWhenFixing) {
  for (int fix : {0, 1}) {
    PaletteFixture f;
    DibraColour before[256];
    std::memcpy(before, f.source, sizeof before);
    DibraBuildPalette(f.source, fix, 8, false, f.statics, f.out);
    for (int k = 0; k < 20; ++k) {
      const int i = f.StaticIndex(k);
      EXPECT_EQ(f.out[i].red, f.statics[k].red) << i;
      EXPECT_EQ(f.out[i].blue, f.statics[k].blue) << i;
      EXPECT_EQ(f.out[i].flags, 0) << i;
      if (fix) {
        EXPECT_EQ(f.source[i].rgbRed, f.statics[k].red) << i;
        EXPECT_EQ(f.source[i].rgbGreen, f.statics[k].green) << i;
        EXPECT_EQ(f.source[i].rgbBlue, f.statics[k].blue) << i;
        EXPECT_EQ(f.source[i].rgbReserved, 7) << "reserved bytes stay";
      } else {
        EXPECT_EQ(std::memcmp(&f.source[i], &before[i], sizeof(DibraColour)), 0) << i;
      }
    }
    for (int i = 10; i <= 245; ++i) {
      EXPECT_EQ(f.out[i].red, before[i].rgbRed) << i;
      EXPECT_EQ(f.out[i].flags, kDibraNoCollapse) << i;
    }
  }
}

TEST(DibraBuildPalette, FreeEntriesEqualToAnInnerStaticGetTheirBlueNudged) {
  PaletteFixture f;
  for (int i : {8, 9, 246, 247}) f.source[i] = DibraColour{0, 0, 0, 0};
  for (int i : {20, 30, 40}) f.source[i] = DibraColour{0, 0, 0, 0};
  f.source[50] = DibraColour{0, 0, 0, 1};  // differs from entry 8 only in its reserved byte
  DibraBuildPalette(f.source, 0, 8, false, f.statics, f.out);
  // All three match entry 8 first; 0 - n would go below 0, so + n.
  EXPECT_EQ(f.out[20].blue, 1);
  EXPECT_EQ(f.out[30].blue, 2);
  EXPECT_EQ(f.out[40].blue, 3);
  EXPECT_EQ(f.out[50].blue, 0) << "a reserved-byte difference is left alone";
  EXPECT_EQ(f.source[20].rgbBlue, 0) << "not written back without fixing";
}

TEST(DibraBuildPalette, DuplicatesOfEntryNineCountDownFromItsBlue) {
  PaletteFixture f;
  f.source[8] = DibraColour{1, 2, 3, 0};
  f.source[9] = DibraColour{200, 10, 20, 0};
  f.source[246] = DibraColour{5, 5, 5, 0};
  f.source[247] = DibraColour{6, 6, 6, 0};
  f.source[60] = f.source[9];
  f.source[61] = f.source[9];
  DibraBuildPalette(f.source, 0, 8, false, f.statics, f.out);
  EXPECT_EQ(f.out[60].blue, 199);
  EXPECT_EQ(f.out[61].blue, 198);
  EXPECT_EQ(f.out[60].green, 10);
}

TEST(DibraBuildPalette, FixingWritesTheNudgedBlueIntoTheSource) {
  PaletteFixture f;
  // With fixing, the inner entries take the system's colours before the
  // comparison: make a free entry equal to the system's entry 9.
  f.source[9].rgbReserved = 0;
  f.source[70] = DibraColour{f.statics[9].blue, f.statics[9].green, f.statics[9].red, 0};
  DibraBuildPalette(f.source, 1, 8, false, f.statics, f.out);
  const int expected = f.statics[9].blue >= 1 ? f.statics[9].blue - 1 : f.statics[9].blue + 1;
  EXPECT_EQ(f.out[70].blue, expected);
  EXPECT_EQ(f.source[70].rgbBlue, expected);
}

TEST(DibraFirstBlack, FindsTheFirstEntryWithNoColourElseZero) {
  DibraPaletteEntry e[256];
  for (int i = 0; i < 256; ++i) e[i] = DibraPaletteEntry{1, 1, 1, 0};
  EXPECT_EQ(DibraFirstBlack(e), 0);
  e[17] = DibraPaletteEntry{0, 0, 0, 4};
  e[30] = DibraPaletteEntry{0, 0, 0, 0};
  EXPECT_EQ(DibraFirstBlack(e), 17);
}

}  // namespace
