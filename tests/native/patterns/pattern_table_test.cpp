#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dar_fixture.h"
#include "error_recorder.h"
#include "patterns/dar_format.h"
#include "patterns/pattern_resource_posix.h"
#include "patterns/pattern_table.h"

namespace {

class PatternTable : public ::testing::Test {
 protected:
  void SetUp() override { PatFreeFrom(0); }
  void TearDown() override { PatFreeFrom(0); }
  ErrorRecorder errors;
  std::vector<uint8_t> archive = SaverLikeArchive();
};

// The one report made (code 0: none).
void ExpectOneReport(const ErrorRecorder& rec, int code, const char* context) {
  if (!code) {
    EXPECT_TRUE(rec.reports().empty());
    return;
  }
  ASSERT_EQ(rec.reports().size(), 1u);
  EXPECT_EQ(rec.reports()[0].code, code);
  EXPECT_EQ(rec.reports()[0].context, context);
}

TEST_F(PatternTable, RegistersTheSaversArchiveInPlace) {
  EXPECT_EQ(PatEntryDARImage(0, 27, kPatKindResource, archive.data()), 27);
  EXPECT_EQ(PatMark, 27);
  EXPECT_EQ(PatSlotMark, 2);
  EXPECT_EQ(PatSlots[1].refCount, 27);
  EXPECT_EQ(PatSlots[1].image, archive.data());
  const uint8_t* entry = archive.data() + kDarEntryTableOffset;
  for (int k = 0; k < 27; ++k) {
    DarEntry e;
    entry = DarReadEntry(entry, 1, &e);
    const PatternRecord& r = PatTable[k];
    EXPECT_EQ(r.paletteBlock, archive.data() + 8);
    EXPECT_EQ(r.pixels, e.pixels);
    EXPECT_EQ(r.archiveSlot, 1);
    EXPECT_EQ(r.width, SaverShapes()[k].width);
    EXPECT_EQ(r.storedHeight, SaverShapes()[k].height);
    EXPECT_EQ(r.visibleHeight, SaverShapes()[k].height);
    EXPECT_EQ(r.topOffset, 0);
    EXPECT_EQ(r.background, 249);
    EXPECT_EQ(r.pitch, e.pitch);
    if (SaverShapes()[k].name[0])
      EXPECT_STREQ(r.name, SaverShapes()[k].name);
    else
      EXPECT_EQ(r.name, nullptr);
  }
  EXPECT_TRUE(errors.reports().empty());
}

TEST_F(PatternTable, BadArchivesRegisterNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int maxCount;
    int errorCode;  // 0: no report
  };
  std::vector<uint8_t> lower = archive, byte4 = archive, v2 = archive;
  std::memcpy(lower.data(), "dar:8", 5);
  byte4[4] = '9';
  v2[5] = 2;
  std::vector<Case> cases = {
      {"lower-case magic", lower, 27, 0},
      {"one byte of the magic differs", byte4, 27, 0},
      {"version 2", v2, 27, -7},
      {"version 2, count limited to 0", v2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorRecorder rec;
    EXPECT_EQ(PatEntryDARImage(0, c.maxCount, kPatKindResource, c.bytes.data()), 0);
    EXPECT_EQ(PatMark, 0);
    ExpectOneReport(rec, c.errorCode, "PatEntryDAR...");
  }
}

TEST_F(PatternTable, CountIsLimitedByTheArchive) {
  EXPECT_EQ(PatEntryDARImage(0, 40, kPatKindResource, archive.data()), 27);
  EXPECT_EQ(PatMark, 27);
}

TEST_F(PatternTable, RegisteringTwiceReusesTheSlot) {
  ASSERT_EQ(PatEntryDARImage(0, 27, kPatKindResource, archive.data()), 27);
  ASSERT_EQ(PatEntryDARImage(0, 27, kPatKindResource, archive.data()), 27);
  EXPECT_EQ(PatMark, 27);
  EXPECT_EQ(PatSlotMark, 2);
  EXPECT_EQ(PatSlots[1].refCount, 27);
}

TEST_F(PatternTable, FreeLowersTheMarksPastUnregisteredNumbers) {
  ASSERT_EQ(PatEntryDARImage(0, 27, kPatKindResource, archive.data()), 27);
  ASSERT_EQ(PatEntryDARImage(100, 3, kPatKindResource, archive.data()), 3);
  EXPECT_EQ(PatMark, 103);
  EXPECT_EQ(PatSlotMark, 3);
  PatFree(101);  // in the middle: the mark stays
  EXPECT_EQ(PatMark, 103);
  PatFree(500);  // above the mark: nothing
  PatFree(50);   // unregistered: nothing
  EXPECT_EQ(PatSlots[2].refCount, 2);
  PatFree(102);  // down past 101 and the free numbers 27..99
  EXPECT_EQ(PatMark, 101);
  PatFree(100);
  EXPECT_EQ(PatMark, 27);
  EXPECT_EQ(PatSlotMark, 2) << "slot 2 emptied and was the top slot";
  EXPECT_EQ(PatTable[100].pixels, nullptr);
  PatFreeFrom(0);
  EXPECT_EQ(PatMark, 0);
  EXPECT_EQ(PatSlotMark, 1);
  for (int k = 0; k < 27; ++k) EXPECT_EQ(PatTable[k].paletteBlock, nullptr);
}

TEST_F(PatternTable, TheSlotMarkSkipsFreeSlotsBelowIt) {
  std::vector<uint8_t> a = archive, b = archive;
  ASSERT_EQ(PatEntryDARImage(0, 1, kPatKindResource, a.data()), 1);    // slot 1
  ASSERT_EQ(PatEntryDARImage(1, 1, kPatKindResource, b.data()), 1);    // slot 2
  ASSERT_EQ(PatEntryDARImage(2, 1, kPatKindResource, archive.data()), 1);  // slot 3
  PatFree(1);
  EXPECT_EQ(PatSlotMark, 4);
  PatFree(2);
  EXPECT_EQ(PatSlotMark, 2) << "slots 3 and 2 are free";
  ASSERT_EQ(PatEntryDARImage(5, 1, kPatKindResource, b.data()), 1);
  EXPECT_EQ(PatTable[5].archiveSlot, 2);
}

TEST_F(PatternTable, AFullArchiveTableFailsQuietlyAndFreeingStillEnds) {
  for (int s = 1; s < kPatSlots; ++s)
    ASSERT_EQ(PatEntryDARImage(s, 1, kPatKindResource, archive.data()), 1);
  EXPECT_EQ(PatSlotMark, 32);
  EXPECT_EQ(PatEntryDARImage(200, 2, kPatKindResource, archive.data()), 0);
  EXPECT_TRUE(errors.reports().empty());
  EXPECT_EQ(PatMark, 202) << "the mark was already raised before the slot search";
  PatFreeFrom(0);  // must not loop on the unregistered numbers below the mark
  EXPECT_EQ(PatMark, 0);
  EXPECT_EQ(PatSlotMark, 1);
}

TEST_F(PatternTable, PatEntryDARReportsTooManyPatternsAndRegistersWhatFits) {
  int module = 0;
  PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", archive.data(), archive.size());
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(PatEntryDAR(2040, 27, &module, "MIPOSV3_DAR", "DAR", &handle), 8);
  EXPECT_EQ(handle, archive.data());
  ASSERT_EQ(errors.reports().size(), 1u);
  EXPECT_EQ(errors.reports()[0].code, -2);
  EXPECT_EQ(errors.reports()[0].context, "PatEntryDAR");
  EXPECT_EQ(PatMark, 2048);
  EXPECT_EQ(PatTable[2047].width, SaverShapes()[7].width);
  EXPECT_EQ(PatSlots[PatTable[2040].archiveSlot].memory, archive.data());

  ErrorRecorder again;
  EXPECT_EQ(PatEntryDAR(2048, 27, &module, "MIPOSV3_DAR", "DAR", &handle), 0);
  ASSERT_EQ(again.reports().size(), 1u);
  EXPECT_EQ(again.reports()[0].code, -2);
  EXPECT_EQ(handle, nullptr);
  PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", nullptr, 0);
}

// A resource cut short (its header still counting 27) registers only the
// patterns that lie wholly inside it; nothing past its end is read.
TEST_F(PatternTable, PatEntryDARRegistersOnlyTheWholePatternsOfACutResource) {
  std::vector<size_t> ends;  // where each pattern's rows end
  const uint8_t* entry = archive.data() + kDarEntryTableOffset;
  for (int k = 0; k < 27; ++k) {
    DarEntry e;
    entry = DarReadEntry(entry, DarVersion(archive.data()), &e);
    ends.push_back(static_cast<size_t>(entry - archive.data()));
  }
  ASSERT_EQ(ends.back(), archive.size());
  struct Case {
    const char* what;
    size_t size;
    int registered;
  };
  const Case cases[] = {
      {"whole", archive.size(), 27},
      {"one byte short", archive.size() - 1, 26},
      {"cut where the tenth pattern ends", ends[9], 10},
      {"one byte of the eleventh entry", ends[9] + 1, 10},
      {"only the header and colour table", kDarEntryTableOffset, 0},
      {"inside the colour table", 100, 0},
      {"the magic and version, no count", 6, 0},
      {"four bytes", 4, 0},
  };
  int module = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cut bytes in a block of their own, so that reading past it shows.
    std::vector<uint8_t> cut(archive.begin(), archive.begin() + c.size);
    PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", cut.data(), cut.size());
    EXPECT_EQ(PatEntryDAR(0, 27, &module, "MIPOSV3_DAR", "DAR", nullptr), c.registered);
    EXPECT_EQ(PatMark, c.registered);
    EXPECT_EQ(DarWholePatterns(cut.data(), cut.size()), c.registered);
    PatFreeFrom(0);
  }
  EXPECT_TRUE(errors.reports().empty());
  PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", nullptr, 0);
}

// An archive of an unknown version is refused with its report however
// little of it follows the header; only a count of 0 keeps it quiet.
TEST_F(PatternTable, PatEntryDARReportsAnUnknownVersionWhateverFollowsTheHeader) {
  std::vector<uint8_t> v2 = SaverLikeArchive();
  v2[5] = 2;
  struct Case {
    const char* what;
    size_t size;
    int count;
    int errorCode;  // 0: no report
  };
  const Case cases[] = {
      {"whole", v2.size(), 27, -7},
      {"the first entry cut", kDarEntryTableOffset + 3, 27, -7},
      {"the header alone", 8, 27, -7},
      {"count limited to 0", v2.size(), 0, 0},
  };
  int module = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> cut(v2.begin(), v2.begin() + c.size);
    PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", cut.data(), cut.size());
    ErrorRecorder rec;
    EXPECT_EQ(PatEntryDAR(0, c.count, &module, "MIPOSV3_DAR", "DAR", nullptr), 0);
    EXPECT_EQ(PatMark, 0);
    ExpectOneReport(rec, c.errorCode, "PatEntryDAR...");
  }
  PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", nullptr, 0);
}

// Numbers outside 0..2047 are refused with the range report, by both ways
// in; a first number inside with a count running past the end registers
// what fits.
TEST_F(PatternTable, NumbersOutsideTheTableAreRefused) {
  struct Case {
    int first, count;
    int registered;
  };
  const Case cases[] = {
      {-1, 1, 0},           // wraps to 0 when first + count is taken unsigned
      {-5, 27, 0},
      {-2048, 4096, 0},     // wraps to exactly 2048
      {INT32_MIN, 27, 0},
      {2048, 1, 0},
      {2040, 27, 8},
  };
  int module = 0;
  PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", archive.data(), archive.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << ", count " << c.count);
    for (bool image : {false, true}) {
      SCOPED_TRACE(image ? "PatEntryDARImage" : "PatEntryDAR");
      ErrorRecorder rec;
      void* handle = nullptr;
      const int n = image ? PatEntryDARImage(c.first, c.count, kPatKindResource, archive.data())
                          : PatEntryDAR(c.first, c.count, &module, "MIPOSV3_DAR", "DAR", &handle);
      EXPECT_EQ(n, c.registered);
      EXPECT_EQ(PatMark, c.registered ? 2048 : 0);
      EXPECT_EQ(PatSlots[1].refCount, c.registered);
      ExpectOneReport(rec, -2, image ? "PatEntryDARImage" : "PatEntryDAR");
      if (!image) {
        EXPECT_EQ(handle, c.registered ? static_cast<void*>(archive.data()) : nullptr);
      }
      PatFreeFrom(0);
    }
  }
  PatRegisterResource(&module, "MIPOSV3_DAR", "DAR", nullptr, 0);
}

TEST(DarWholePatterns, StopsAtAnEntryWithANegativeHeight) {
  std::vector<uint8_t> archive = SaverLikeArchive();
  const int version = DarVersion(archive.data());
  DarEntry e;
  uint8_t* second = const_cast<uint8_t*>(
      DarReadEntry(archive.data() + kDarEntryTableOffset, version, &e));
  uint8_t* height = second + (version >= 1 ? 2 : 0) + 2;  // after the length and width
  height[0] = height[1] = 0xFF;
  DarReadEntry(second, version, &e);
  ASSERT_EQ(e.height, -1);
  EXPECT_EQ(DarWholePatterns(archive.data(), archive.size()), 1);
}

TEST_F(PatternTable, PatEntryDARReportsAMissingResourceByName) {
  int module = 0;
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(PatEntryDAR(0, 27, &module, "NO_SUCH_DAR", "DAR", &handle), 0);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(errors.reports().size(), 1u);
  EXPECT_EQ(errors.reports()[0].code, -1);
  EXPECT_EQ(errors.reports()[0].context, "NO_SUCH_DAR");
  EXPECT_EQ(PatMark, 0);
}

}  // namespace
