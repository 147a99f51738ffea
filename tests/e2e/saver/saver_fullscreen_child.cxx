// Full-screen runs of the real saver. Started by saver_fullscreen_test.cpp
// inside a Wine virtual desktop, where display-mode switches stay inside
// the desktop window.
#include <windows.h>
#include <gtest/gtest.h>


#include "app/settings.h"
#include "saver_process.h"

namespace {

void Store(DWORD direct, DWORD size) {
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
  const DWORD off = 0;
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Direct", REG_DWORD, &direct, 4);
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Size", REG_DWORD, &size, 4);
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
}

// The display mode as the driver has it now.
DEVMODEW CurrentMode() {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm);
  return dm;
}

class FullScreenRun : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
};

// Whether the display offers an 8-bit mode of this size.
bool Offers8BitMode(DWORD width, DWORD height) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &dm); ++i)
    if (dm.dmPelsWidth == width && dm.dmPelsHeight == height && dm.dmBitsPerPel == 8) return true;
  return false;
}

// Run in an 800 x 600 desktop. Some Wine versions offer modes larger than
// the virtual desktop (up to the X screen's size); there the mode is not
// refused and this case has nothing to show.
TEST_F(FullScreenRun, RefusedModeFallsBackToAWindowCoveringTheScreen) {
  if (Offers8BitMode(1024, 768)) GTEST_SKIP() << "the display offers 1024 x 768 x 8";
  const DEVMODEW before = CurrentMode();
  const int cx = before.dmPelsWidth, cy = before.dmPelsHeight;
  Store(1, 3);
  SaverProcess saver(L"/s");
  HWND w = saver.WaitTopWindow(kSaverClass, kSaverWindowTitle, 20000);
  ASSERT_NE(w, nullptr);
  PumpFor(1000);
  const DEVMODEW after = CurrentMode();
  EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
  EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight);
  EXPECT_EQ(after.dmBitsPerPel, before.dmBitsPerPel);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_LE(r.left, 0);
  EXPECT_LE(r.top, 0);
  EXPECT_GE(r.right, cx);
  EXPECT_GE(r.bottom, cy);
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

}  // namespace
