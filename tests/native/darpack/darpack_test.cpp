#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "darpack.h"
#include "patterns/dar_format.h"
#include "png_image.h"

namespace {

class Darpack : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/darpack-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // A palette: 0..9 greys, 10 = pure green, 11 = pure blue, 249 red, rest
    // dark grey.
    std::ofstream pal(dir + "/p.pal");
    pal << "JASC-PAL\n0100\n256\n";
    for (int i = 0; i < 256; ++i) {
      if (i == 10) pal << "0 255 0\n";
      else if (i == 11) pal << "0 0 255\n";
      else if (i == 249) pal << "255 0 0\n";
      else if (i < 10) pal << i * 20 << " " << i * 20 << " " << i * 20 << "\n";
      else pal << "40 40 40\n";
    }
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

  // Decodes one entry top-down, transparent pixels as 249.
  static std::vector<uint8_t> Decode(const DarEntry& e) {
    std::vector<uint8_t> px(static_cast<size_t>(e.width) * e.height, 249);
    for (int r = 0; r < e.height; ++r)
      DarDecodeRow(e.pixels + static_cast<size_t>(r) * e.pitch, e.width,
                   &px[static_cast<size_t>(e.height - 1 - r) * e.width], nullptr);
    return px;
  }

  std::string dir;
};

TEST_F(Darpack, PacksIndexedAndRgbaImagesFromAManifest) {
  std::string err;
  PngImage indexed;
  indexed.width = 3, indexed.height = 2, indexed.indexed = true;
  indexed.palette.assign(256 * 3, 0);
  indexed.pixels = {249, 5, 6, 7, 249, 249};
  ASSERT_TRUE(PngWrite(dir + "/a.png", indexed, &err)) << err;
  PngImage rgba;
  rgba.width = 2, rgba.height = 2;
  // green opaque, transparent, near-blue opaque, pure red opaque (must not
  // become the transparent index 249)
  rgba.pixels = {0, 250, 0, 255, 9, 9, 9, 0, 10, 0, 240, 200, 255, 0, 0, 255};
  ASSERT_TRUE(PngWrite(dir + "/b.png", rgba, &err)) << err;
  Write("m.txt",
        "# test manifest\n"
        "palette p.pal\n"
        "background 249\n"
        "0 first a.png 4 5   # named, with a hot spot\n"
        "1 - b.png\n");

  std::vector<uint8_t> archive = DarpackBuild(dir + "/m.txt", &err);
  ASSERT_FALSE(archive.empty()) << err;
  ASSERT_EQ(DarPatternCount(archive.data()), 2);
  const uint8_t* colours = DarColourTable(archive.data() + kDarPaletteBlockOffset);
  EXPECT_EQ(colours[10 * 4 + 1], 255) << "entry 10 is green (blue, green, red order)";
  EXPECT_EQ(colours[249 * 4 + 2], 255);

  DarEntry e;
  const uint8_t* next = DarReadEntry(archive.data() + kDarEntryTableOffset, 1, &e);
  EXPECT_STREQ(e.name, "first");
  EXPECT_EQ(e.hotX, 4);
  EXPECT_EQ(e.hotY, 5);
  EXPECT_EQ(Decode(e), (std::vector<uint8_t>{249, 5, 6, 7, 249, 249}));
  next = DarReadEntry(next, 1, &e);
  EXPECT_EQ(e.name, nullptr);
  std::vector<uint8_t> got = Decode(e);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[1], 249);
  EXPECT_EQ(got[2], 11);
  EXPECT_NE(got[3], 249) << "an opaque pixel never takes the transparent index";
  EXPECT_EQ(next, archive.data() + archive.size());
}

TEST_F(Darpack, ReportsManifestErrorsWithTheirLine) {
  std::string err;
  PngImage one;
  one.width = one.height = 1, one.indexed = true;
  one.palette.assign(3, 0);
  one.pixels = {1};
  ASSERT_TRUE(PngWrite(dir + "/one.png", one, &err));
  struct Case {
    const char* manifest;
    const char* expect;  // part of the message
  } cases[] = {
      {"palette p.pal\n1 - one.png\n", "m.txt:2: expected pattern number 0"},
      {"0 - one.png\n", "palette must come before"},
      {"palette p.pal\n0 - missing.png\n", "missing.png: cannot open"},
      {"palette nothere.pal\n", "nothere.pal"},
      {"palette p.pal\n0 - one.png 3\n", "hot spot needs x and y"},
      {"palette p.pal\n", "no patterns"},
  };
  for (const Case& c : cases) {
    Write("m.txt", c.manifest);
    err.clear();
    EXPECT_TRUE(DarpackBuild(dir + "/m.txt", &err).empty()) << c.manifest;
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
  }
}

}  // namespace
