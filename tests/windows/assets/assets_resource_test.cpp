// The assets as the saver finds them among its own resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "error_recorder.h"
#include "patterns/pattern_table.h"

namespace {

const unsigned char* Resource(const char* name, const char* type, DWORD* size) {
  HMODULE self = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(self, name, type);
  if (!res) return nullptr;
  *size = SizeofResource(self, res);
  return static_cast<const unsigned char*>(LockResource(LoadResource(self, res)));
}

TEST(AssetsResource, ArchiveAndMusicAreThere) {
  DWORD size = 0;
  const unsigned char* dar = Resource("MIPOSV3_DAR", "DAR", &size);
  ASSERT_NE(dar, nullptr);
  EXPECT_EQ(size, 278784u);
  EXPECT_EQ(std::memcmp(dar, "DAR:8", 5), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dar) % 4, 0u) << "the run decoder needs 4-byte alignment";
  const unsigned char* bgm = Resource("BGM", "MIDI", &size);
  ASSERT_NE(bgm, nullptr);
  EXPECT_GT(size, 1000u);
  EXPECT_EQ(std::memcmp(bgm, "MThd", 4), 0);
}

TEST(AssetsResource, SaverRegistersAllTwentySevenPatterns) {
  ErrorRecorder errors;
  void* handle = nullptr;
  EXPECT_EQ(PatEntryDAR(0, 27, GetModuleHandleA(nullptr), "MIPOSV3_DAR", "DAR", &handle), 27);
  EXPECT_TRUE(errors.reports().empty());
  PatFreeFrom(0);
}

TEST(AssetsResource, IconIsFoundByNumberAndByTheClassName) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  EXPECT_NE(LoadIconA(self, MAKEINTRESOURCEA(101)), nullptr);
  HICON named = LoadIconA(self, "IDI_ICON1");
  ASSERT_NE(named, nullptr) << "the window class asks for IDI_ICON1";
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(named, &info));
  BITMAP bm{};
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXICON));
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // both sizes are in the group
  EXPECT_NE(LoadImageA(self, MAKEINTRESOURCEA(101), IMAGE_ICON, 16, 16, 0), nullptr);
  EXPECT_NE(LoadImageA(self, MAKEINTRESOURCEA(101), IMAGE_ICON, 32, 32, 0), nullptr);
}

}  // namespace
