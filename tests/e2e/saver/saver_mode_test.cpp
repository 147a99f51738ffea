// The saver mode as a user meets it: the window covering the screen, the
// scene on it, and what ends it and what does not.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/settings.h"
#include "saver_process.h"

namespace {

class SaverMode : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    cx = GetSystemMetrics(SM_CXSCREEN);
    cy = GetSystemMetrics(SM_CYSCREEN);
    SetCursorPos(cx / 2, cy / 2);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
  void SetMusic(DWORD on) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &on, 4);
  }
  static void MoveMouseTo(int x, int y) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = (x * 65535) / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = (y * 65535) / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
  }
  int cx = 0, cy = 0;
};

TEST_F(SaverMode, CoversTheScreenDrawsTheSceneAndAKeyEndsIt) {
  SetMusic(0);
  SaverProcess saver(L"/s");
  ASSERT_TRUE(saver.started());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ExpectCoversTheScreen(w, cx, cy);

  // The corner decorations, in their own colours, in the top corners.
  EXPECT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000));
  EXPECT_TRUE(WaitShown(LoadSprite(11), cx - 280, 0, 0.99, 5000));
  // Below the left decoration nothing has arrived yet: black.
  const std::vector<uint32_t> empty = CaptureScreen(RECT{0, 300, 100, cy});
  size_t lit = 0;
  for (uint32_t c : empty) lit += c != 0;
  EXPECT_EQ(lit, 0u);

  // A second start while it runs ends at once, and so does the dialog.
  {
    SaverProcess second(L"/s");
    EXPECT_EQ(second.WaitExit(10000), 0u);
    SaverProcess dialog(L"/c");
    EXPECT_EQ(dialog.WaitExit(10000), 0u);
  }
  EXPECT_TRUE(saver.Running());

  // A key held with Alt does not end it; a plain key press does.
  PostMessageW(w, WM_SYSKEYDOWN, 'X', 0x20000001);
  PumpFor(500);
  EXPECT_TRUE(saver.Running());
  PostMessageW(w, WM_KEYDOWN, VK_SHIFT, 1);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
}

TEST_F(SaverMode, TheFifthMouseMoveAwayFromTheStartEndsIt) {
  SetMusic(0);
  SaverProcess saver(L"/s");
  ASSERT_NE(saver.WaitSaverWindow(15000), nullptr);
  for (int i = 1; i <= 4; ++i) {
    MoveMouseTo(cx / 2 + 10 * i, cy / 2);
    PumpFor(400);
    ASSERT_TRUE(saver.Running()) << "after move " << i;
  }
  MoveMouseTo(cx / 2 + 50, cy / 2 + 5);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
}

TEST_F(SaverMode, AClickEndsIt) {
  SetMusic(0);
  SaverProcess saver(L"/S:123");
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  PostMessageW(w, WM_RBUTTONDOWN, MK_RBUTTON, 0);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
}

TEST_F(SaverMode, AFreshUserGetsTheKeyAndAWindowedSaver) {
  SaverProcess saver(L"-s");
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 99;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(values, 0u);  // created, left empty
  // Windowed: the display mode is unchanged and the window is the screen.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), cx);
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
}

TEST_F(SaverMode, OtherSwitchesEndAtOnceWithoutAWindow) {
  for (const wchar_t* args : {L"/sx", L"x", L"/p", L"/p:1234", L"/p 0", L"/l 12345678"}) {
    SCOPED_TRACE(args);
    SaverProcess saver(args);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
  }
}

TEST_F(SaverMode, PasswordRequestShowsItsMessage) {
  SaverProcess saver(L"/a");
  HWND box = saver.WaitTopWindow(kDialogClass, L"ﾊﾟｽﾜｰﾄﾞ", 15000);
  ASSERT_NE(box, nullptr);
  EXPECT_NE(StaticTexts(box).find(L"サポートしていません。"), std::wstring::npos);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
}

}  // namespace
