// The saver on a 1024x768 screen of 192 dpi (scripts/with-wine --dpi 192):
// its scene runs at 512x384 and every scene pixel shows as a 2x2 block.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/settings.h"
#include "saver_process.h"

namespace {

// This program looks at the screen's real pixels: where the system scales
// programs unaware of DPI (Windows does, Wine 8 does not and refuses the
// call), it asks not to be.
bool BecomeDpiAware() {
  using Proc = BOOL(WINAPI*)(HANDLE);
  auto set = reinterpret_cast<Proc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  return set && set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
}
[[maybe_unused]] const bool kAware = BecomeDpiAware();

class HighDpi : public ::testing::Test {
 protected:
  void SetUp() override {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, 192) << "run under scripts/with-wine --dpi 192";
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    const DWORD off = 0;
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
    SetCursorPos(512, 384);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
};

TEST_F(HighDpi, TheWindowCoversTheScreenAndTheArtShowsInTwoByTwoBlocks) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_EQ(cx, 1024);
  ASSERT_EQ(cy, 768);
  SaverProcess saver(L"/s");
  ASSERT_TRUE(saver.started());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  ExpectCoversTheScreen(w, cx, cy);

  // The corners of a 512-pixel-wide scene, doubled; the right one, drawn
  // last, overlaps the left one in the middle.
  EXPECT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.95, 5000, 2));
  EXPECT_TRUE(WaitShown(LoadSprite(11), (cx / 2 - 280) * 2, 0, 0.99, 5000, 2));

  // The cat walks in on the ground line of the 384-line scene (row 288 of
  // the scene, 576 of the screen), in view within about four seconds: its
  // art keeps its size, so the screen's bottom edge cuts it after 96 rows.
  const int ground = 384 / 4 * 3, shownRows = 384 - ground;
  Sprite walk[] = {LoadSprite(2), LoadSprite(3)};
  for (Sprite& pose : walk) {
    ASSERT_GT(pose.height, shownRows);
    pose.height = shownRows;
    pose.rgb.resize(static_cast<size_t>(pose.width) * shownRows);
    pose.opaque.resize(pose.rgb.size());
  }
  double cat = 0.0;
  std::vector<uint32_t> screen;
  for (int tries = 0; tries < 24 && cat < 0.9; ++tries) {
    PumpFor(500);
    saver.Suspend();
    for (const Sprite& pose : walk) cat = std::max(cat, BestShareAlongRow(pose, 0, cx, ground * 2, 2));
    screen = CaptureScreen(RECT{0, 0, cx, cy});
    saver.Resume();
  }
  EXPECT_GT(cat, 0.9);
  // Every pixel of the picture, the cat's included, is one of a 2x2 block
  // of one colour that starts at even coordinates.
  int mixed = 0;
  for (int y = 0; y < cy; y += 2) {
    for (int x = 0; x < cx; x += 2) {
      const uint32_t c = screen[static_cast<size_t>(y) * cx + x];
      mixed += screen[static_cast<size_t>(y) * cx + x + 1] != c || screen[static_cast<size_t>(y + 1) * cx + x] != c ||
               screen[static_cast<size_t>(y + 1) * cx + x + 1] != c;
    }
  }
  EXPECT_EQ(mixed, 0);

  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

}  // namespace
