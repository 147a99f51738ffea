// The icon, the three logo screens and the installer's help, as built.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

TEST(Icon, HoldsTheCatsFaceAt16And32) {
  const std::vector<uint8_t> ico = ReadAll(std::string(MIPO_ASSETS_DIR) + "/mipo.ico");
  ASSERT_GE(ico.size(), 6u + 32u);
  EXPECT_EQ(U16(ico, 0), 0u);
  EXPECT_EQ(U16(ico, 2), 1u) << "an icon, not a cursor";
  ASSERT_EQ(U16(ico, 4), 2u);
  for (int i = 0; i < 2; ++i) {
    const size_t dir = 6 + 16 * i;
    const int size = i == 0 ? 16 : 32;
    EXPECT_EQ(ico[dir], size);
    EXPECT_EQ(ico[dir + 1], size);
    EXPECT_EQ(U16(ico, dir + 6), 8u) << "8 bits per pixel";
    const uint32_t bytes = U32(ico, dir + 8), offset = U32(ico, dir + 12);
    ASSERT_LE(offset + bytes, ico.size());
    // BITMAPINFOHEADER: the height counts colour and mask halves
    EXPECT_EQ(U32(ico, offset), 40u);
    EXPECT_EQ(U32(ico, offset + 4), static_cast<uint32_t>(size));
    EXPECT_EQ(U32(ico, offset + 8), static_cast<uint32_t>(2 * size));
    EXPECT_EQ(bytes, 40u + 1024u + size * size + size * ((size + 31) / 32 * 4));
    // the mask leaves the corners clear and the middle drawn
    const size_t mask = offset + 40 + 1024 + size * size;
    const size_t rowBytes = (size + 31) / 32 * 4;
    EXPECT_EQ(ico[mask] & 0x80, 0x80) << "bottom-left corner transparent";
    const size_t mid = mask + (size / 2) * rowBytes + (size / 2) / 8;
    EXPECT_EQ(ico[mid] & (0x80 >> ((size / 2) % 8)), 0) << "centre opaque";
  }
}

class Logo : public ::testing::TestWithParam<const char*> {};

TEST_P(Logo, IsA320By400EightBitBitmap) {
  const std::vector<uint8_t> bmp = ReadAll(std::string(MIPO_PACKAGE_DIR) + "/" + GetParam());
  ASSERT_EQ(bmp.size(), 14u + 40u + 1024u + 320u * 400u) << GetParam();
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(U32(bmp, 2), bmp.size());
  EXPECT_EQ(U32(bmp, 10), 14u + 40u + 1024u) << "pixels follow the colour table";
  EXPECT_EQ(U32(bmp, 14), 40u);
  EXPECT_EQ(U32(bmp, 18), 320u);
  EXPECT_EQ(U32(bmp, 22), 400u) << "bottom-up";
  EXPECT_EQ(U16(bmp, 26), 1u);
  EXPECT_EQ(U16(bmp, 28), 8u);
  EXPECT_EQ(U32(bmp, 30), 0u) << "uncompressed";
  // The start-up screen colour-cycles the entries from this one to 255; 0
  // keeps our picture still.
  EXPECT_EQ(U32(bmp, 50), 0u);
  // a picture, not a blank screen: many colours, no colour covering most of it
  std::vector<size_t> counts(256, 0);
  for (size_t i = 14 + 40 + 1024; i < bmp.size(); ++i) ++counts[bmp[i]];
  size_t used = 0, most = 0;
  for (size_t c : counts) used += c > 0, most = std::max(most, c);
  EXPECT_GE(used, 24u);
  EXPECT_LT(most, 320u * 400u * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Package, Logo, ::testing::Values("logo.sys", "logos.sys", "logow.sys"));

TEST(Help, IsUtf8WithBomAndExplainsEveryErrorMessage) {
  const std::vector<uint8_t> raw = ReadAll(std::string(MIPO_PACKAGE_DIR) + "/MipoLogo.txt");
  ASSERT_GE(raw.size(), 3u);
  EXPECT_EQ(raw[0], 0xEF);
  EXPECT_EQ(raw[1], 0xBB);
  EXPECT_EQ(raw[2], 0xBF);
  const std::string text(raw.begin() + 3, raw.end());
  // well-formed UTF-8
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    ASSERT_GE(extra, 0) << "bad lead byte at " << i;
    for (int k = 1; k <= extra; ++k)
      ASSERT_EQ(static_cast<unsigned char>(text[i + k]) >> 6, 2) << "bad continuation at " << i;
    i += 1 + extra;
  }
  // Notepad needs CRLF: no bare LF
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  for (const char* needed :
       {"■ エラーメッセージ", "■ インストールのしかた", "■ アンインストールのしかた", ".___",
        // the first line of each of the installer's three messages
        "起動/終了ロゴのインストールに必要なファイルが足りません。",
        "バックアップ用に使用するものと同名のファイルがすでに存在します。",
        "バックアップ・ファイルが不足しています。"})
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
}

}  // namespace
