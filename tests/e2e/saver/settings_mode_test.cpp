// The settings dialog of the real saver, driven as a user would.
#include <windows.h>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/settings_dialog_ids.h"
#include "saver_process.h"

namespace {

constexpr wchar_t kCaption[] = L"みぽみぽせーばー３の設定";

DWORD Stored(const char* name, bool* found) {
  DWORD value = 0, size = sizeof value;
  *found = RegGetValueA(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS;
  return value;
}

class SettingsMode : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
};

TEST_F(SettingsMode, EverySettingsSwitchOpensTheDialog) {
  for (const wchar_t* args : {L"", L"/c", L"-C", L"/c:1234", L"c"}) {
    SCOPED_TRACE(args);
    SaverProcess saver(args);
    HWND d = saver.WaitTopWindow(kDialogClass, kCaption, 15000);
    ASSERT_NE(d, nullptr);
    wchar_t text[64];
    GetDlgItemTextW(d, IDCANCEL, text, 64);
    EXPECT_STREQ(text, L"ｷｬﾝｾﾙ");
    GetDlgItemTextW(d, IDC_DIRECT, text, 64);
    EXPECT_STREQ(text, L"Use DirectX");
    EXPECT_EQ(GetDlgItemInt(d, IDC_OBJ_EDIT, nullptr, FALSE), 31u);
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(saver.WaitExit(5000), 0u);
  }
}

TEST_F(SettingsMode, OutOfRangeShowsTheMessageThenFiftyIsWritten) {
  SaverProcess saver(L"/c");
  HWND d = saver.WaitTopWindow(kDialogClass, kCaption, 15000);
  ASSERT_NE(d, nullptr);
  for (const wchar_t* typed : {L"9", L"abc"}) {
    SCOPED_TRACE(typed);
    SetDlgItemTextW(d, IDC_OBJ_EDIT, typed);
    PostMessageW(d, WM_COMMAND, IDOK, 0);
    HWND box = nullptr;
    for (int i = 0; i < 200 && !box; ++i) {
      PumpFor(50);
      box = saver.FindTopWindow(kDialogClass, nullptr, d);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_NE(StaticTexts(box).find(L"範囲(10-50)を超えています。"), std::wstring::npos);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    PumpFor(300);
    EXPECT_TRUE(IsWindowVisible(d));
    bool found = true;
    Stored("Obj", &found);
    EXPECT_FALSE(found);
  }
  SetDlgItemTextW(d, IDC_OBJ_EDIT, L"50");
  PostMessageW(d, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
  bool found = false;
  EXPECT_EQ(Stored("Obj", &found), 50u);
  EXPECT_TRUE(found);
}

TEST_F(SettingsMode, CancelLeavesTheRegistryAsItWas) {
  const DWORD direct = 0;
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Direct", REG_DWORD, &direct, 4);
  SaverProcess saver(L"/c");
  HWND d = saver.WaitTopWindow(kDialogClass, kCaption, 15000);
  ASSERT_NE(d, nullptr);
  SendMessageW(GetDlgItem(d, IDC_DIRECT), BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_DIRECT), BST_CHECKED);
  PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(saver.WaitExit(5000), 0u);
  bool found = false;
  EXPECT_EQ(Stored("Direct", &found), 0u);
  EXPECT_TRUE(found);
}

}  // namespace
