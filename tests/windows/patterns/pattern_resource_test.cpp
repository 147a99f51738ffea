#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dar_fixture.h"
#include "error_recorder.h"
#include "patterns/pattern_table.h"

namespace {

class PatternResource : public ::testing::Test {
 protected:
  void SetUp() override { PatFreeFrom(0); }
  void TearDown() override { PatFreeFrom(0); }
  ErrorRecorder errors;
  HMODULE self = GetModuleHandleW(nullptr);
};

TEST_F(PatternResource, RegistersTheEmbeddedArchiveInPlace) {
  void* handle = nullptr;
  ASSERT_EQ(PatEntryDAR(0, 27, self, "MIPOSV3_DAR", "DAR", &handle), 27);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(PatMark, 27);
  EXPECT_EQ(PatSlotMark, 2);
  EXPECT_EQ(PatSlots[1].memory, handle);
  EXPECT_EQ(PatSlots[1].kind, kPatKindResource);
  const uint8_t* image = PatSlots[1].image;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 4, 0u) << "resources are 4-byte aligned";
  std::vector<uint8_t> expected = SaverLikeArchive();
  HRSRC res = FindResourceA(self, "MIPOSV3_DAR", "DAR");
  ASSERT_EQ(SizeofResource(self, res), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(image, image + expected.size()), expected);
  for (int k = 0; k < 27; ++k) {
    EXPECT_EQ(PatTable[k].width, SaverShapes()[k].width) << k;
    EXPECT_EQ(PatTable[k].storedHeight, SaverShapes()[k].height) << k;
  }
  EXPECT_STREQ(PatTable[10].name, "sc_grape");
  EXPECT_TRUE(errors.reports().empty());
}

// By its name, or as "#<id>" when it is asked for by number.
TEST_F(PatternResource, AMissingResourceIsReportedByNameOrNumber) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"NO_SUCH_DAR", "NO_SUCH_DAR"}, {MAKEINTRESOURCEA(123), "#123"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ErrorRecorder rec;
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(PatEntryDAR(0, 27, self, c.name, "DAR", &handle), 0);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].code, -1);
    EXPECT_EQ(rec.reports()[0].context, c.shown);
    EXPECT_EQ(rec.reports()[0].text, std::string(c.shown) +
                                         ": ﾘｿｰｽが見つかりません\n(上記をアプリケーションの作者に正確にお伝えください)");
    EXPECT_EQ(PatMark, 0);
  }
}

}  // namespace
