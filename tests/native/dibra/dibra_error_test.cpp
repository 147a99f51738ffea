#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dibra/dibra_error.h"
#include "error_recorder.h"

namespace {

const std::string kNote = "\n(上記をアプリケーションの作者に正確にお伝えください)";

std::string Format(int code, const char* context) {
  char buf[kDibraErrorTextSize];
  DibraFormatError(code, context, buf, sizeof buf);
  return buf;
}

TEST(DibraError, EveryCodeHasItsMessageAndNote) {
  struct Case {
    int code;
    const char* message;
    bool note;
  } cases[] = {
      {-1, "ﾘｿｰｽが見つかりません", true},
      {-2, "登録パターンが多すぎます", true},
      {-3, "メモリ不足です", false},
      {-4, "ファイルのオープンに失敗しました", false},
      {-5, "ROPがCreateRopされていません", true},
      {-6, "ハンドルが無効です", true},
      {-7, "DARが未知のバージョンです。新しいDibraを入手してください", true},
      {-8, "DibraInitされていないDIBRA構造体が渡されました", true},
      {-9, "error", true},
      {-1000, "error", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.code, "ctx"), std::string("ctx: ") + c.message + (c.note ? kNote : ""))
        << c.code;
  }
}

TEST(DibraError, ZeroAndPositiveCodesReportNothing) {
  ErrorRecorder rec;
  DibraError(0, "x");
  DibraError(5, "x");
  EXPECT_TRUE(rec.reports().empty());
  DibraError(-9, "x");
  ASSERT_EQ(rec.reports().size(), 1u);
  EXPECT_EQ(rec.reports()[0].text, "x: error" + kNote);
}

TEST(DibraError, PercentInContextIsShownAsIs) {
  ErrorRecorder rec;
  DibraError(-8, "DibraScreenMode(%d) 100%s");
  ASSERT_EQ(rec.reports().size(), 1u);
  EXPECT_EQ(rec.reports()[0].text,
            "DibraScreenMode(%d) 100%s: DibraInitされていないDIBRA構造体が渡されました" + kNote);
}

// A resource named by number (an integer id in place of the name pointer,
// as MAKEINTRESOURCE makes it) is shown as "#<id>".
TEST(DibraError, AnIntegerResourceIdIsShownAsANumber) {
  struct Case {
    uintptr_t id;
    const char* shown;
  } cases[] = {{123, "#123"}, {1, "#1"}, {0xFFFF, "#65535"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const char* context = reinterpret_cast<const char*>(c.id);
    EXPECT_EQ(Format(-1, context), std::string(c.shown) + ": " + DibraErrorMessage(-1) + kNote);
    ErrorRecorder rec;
    DibraError(-1, context);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].context, c.shown);
    EXPECT_EQ(rec.reports()[0].text, Format(-1, context));
  }
}

TEST(DibraError, LongContextIsCutAtACharacterBoundaryKeepingMessageAndNote) {
  const std::string tail = std::string(": ") + DibraErrorMessage(-1) + kNote;
  // Three-byte characters, shifted by 0..2 ASCII bytes, so that the cut
  // falls at every position inside a character.
  for (int shift = 0; shift < 3; ++shift) {
    std::string context(shift, 'a');
    for (int i = 0; i < 200; ++i) context += "あ";
    char buf[kDibraErrorTextSize];
    std::memset(buf, 0x7E, sizeof buf);
    size_t n = DibraFormatError(-1, context.c_str(), buf, sizeof buf);
    ASSERT_LT(n, kDibraErrorTextSize);
    EXPECT_EQ(buf[n], '\0');
    std::string text(buf, n);
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    std::string kept = text.substr(0, text.size() - tail.size());
    EXPECT_EQ(context.compare(0, kept.size(), kept), 0);
    EXPECT_EQ((kept.size() - shift) % 3, 0u) << "a character was split";
    EXPECT_GT(kept.size() + 3, kDibraErrorTextSize - 1 - tail.size());
  }
}

TEST(DibraError, TinyBufferNeverOverflows) {
  char buf[8];
  std::memset(buf, 0x7E, sizeof buf);
  size_t n = DibraFormatError(-7, "PatEntryDAR...", buf, 7);
  EXPECT_LT(n, 7u);
  EXPECT_EQ(buf[n], '\0');
  EXPECT_EQ(buf[7], 0x7E);
}

}  // namespace
