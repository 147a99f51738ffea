// The settings dialog under Wine: the template as stored, the state it shows,
// and what its buttons do to the settings and the registry.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/settings_dialog_ids.h"

namespace {

// --- the template, read from the resource ---------------------------------

struct TemplateItem {
  uint32_t style;
  int16_t x, y, cx, cy;
  uint16_t id;
  std::wstring cls;  // class name, or "#0x80" etc. for an atom
  std::wstring text;
};

struct Template {
  uint32_t style;
  uint16_t count;
  int16_t x, y, cx, cy;
  std::wstring caption;
  uint16_t pointSize;
  std::wstring face;
  std::vector<TemplateItem> items;
};

const uint8_t* Align4(const uint8_t* p, const uint8_t* base) {
  return base + ((p - base + 3) & ~static_cast<ptrdiff_t>(3));
}

std::wstring ReadSzOrOrd(const uint8_t*& p) {
  uint16_t first;
  memcpy(&first, p, 2);
  if (first == 0xFFFF) {
    uint16_t ord;
    memcpy(&ord, p + 2, 2);
    p += 4;
    return L"#" + std::to_wstring(ord);
  }
  std::wstring s;
  for (;;) {
    wchar_t c;
    memcpy(&c, p, 2);
    p += 2;
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

Template ReadTemplate() {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_SETTINGS), MAKEINTRESOURCEW(5));
  EXPECT_NE(res, nullptr);
  const uint8_t* base = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, res)));
  const uint8_t* p = base;
  Template t{};
  memcpy(&t.style, p, 4);
  p += 8;  // style, extended style
  memcpy(&t.count, p, 2);
  memcpy(&t.x, p + 2, 2);
  memcpy(&t.y, p + 4, 2);
  memcpy(&t.cx, p + 6, 2);
  memcpy(&t.cy, p + 8, 2);
  p += 10;
  ReadSzOrOrd(p);  // menu
  ReadSzOrOrd(p);  // class
  t.caption = ReadSzOrOrd(p);
  memcpy(&t.pointSize, p, 2);
  p += 2;
  t.face = ReadSzOrOrd(p);
  for (int i = 0; i < t.count; ++i) {
    p = Align4(p, base);
    TemplateItem item{};
    memcpy(&item.style, p, 4);
    p += 8;
    memcpy(&item.x, p, 2);
    memcpy(&item.y, p + 2, 2);
    memcpy(&item.cx, p + 4, 2);
    memcpy(&item.cy, p + 6, 2);
    memcpy(&item.id, p + 8, 2);
    p += 10;
    item.cls = ReadSzOrOrd(p);
    item.text = ReadSzOrOrd(p);
    uint16_t extra;
    memcpy(&extra, p, 2);
    p += 2 + extra;
    t.items.push_back(item);
  }
  return t;
}

// A control class as the dialog manager sees it: predefined atoms by name,
// names in upper case.
std::wstring ClassName(const std::wstring& stored) {
  if (stored == L"#128") return L"BUTTON";
  if (stored == L"#129") return L"EDIT";
  std::wstring upper = stored;
  for (wchar_t& c : upper) c = towupper(c);
  return upper;
}

TEST(SettingsDialog, TemplateIsStoredAsDesigned) {
  const Template t = ReadTemplate();
  EXPECT_EQ(t.style, 0x80C808D0u);
  EXPECT_EQ(t.x, 0);
  EXPECT_EQ(t.y, 0);
  EXPECT_EQ(t.cx, 210);
  EXPECT_EQ(t.cy, 101);
  EXPECT_EQ(t.caption, L"みぽみぽせーばー３の設定");
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.face, L"ＭＳ ゴシック");
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  struct Want {
    uint16_t id;
    const wchar_t* cls;
    const wchar_t* text;
    int16_t x, y, cx, cy;
    uint32_t style;
  };
  const std::vector<Want> want = {
      {IDOK, L"BUTTON", L"OK", 153, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
      {IDCANCEL, L"BUTTON", L"ｷｬﾝｾﾙ", 153, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
      {1000, L"EDIT", L"", 23, 23, 28, 13, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      {1008, L"MSCTLS_UPDOWN32", L"Spin1", 50, 23, 10, 12,
       UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
      {0xFFFF, L"BUTTON", L"ITEM数(10-50)", 15, 10, 59, 30, BS_GROUPBOX},
      {1003, L"BUTTON", L"Use DirectX", 15, 47, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
      {0xFFFF, L"BUTTON", L"Size", 79, 9, 68, 56, BS_GROUPBOX},
      {1005, L"BUTTON", L"640 x 480", 85, 21, 54, 10, BS_AUTORADIOBUTTON},
      {1006, L"BUTTON", L"800 x 600", 85, 35, 50, 9, BS_AUTORADIOBUTTON},
      {1007, L"BUTTON", L"1024 x 768", 85, 48, 55, 10, BS_AUTORADIOBUTTON},
      {1004, L"BUTTON", L"BGM", 15, 59, 28, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
  };
  ASSERT_EQ(t.items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const TemplateItem& g = t.items[i];
    const Want& w = want[i];
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(ClassName(g.cls), w.cls);
    EXPECT_EQ(g.text, w.text);
    EXPECT_EQ(g.x, w.x);
    EXPECT_EQ(g.y, w.y);
    EXPECT_EQ(g.cx, w.cx);
    EXPECT_EQ(g.cy, w.cy);
    EXPECT_EQ(g.style, child | w.style);
  }
}

// --- the dialog at work ---------------------------------------------------

DWORD RegistryDword(const char* name, bool* found) {
  DWORD value = 0, size = sizeof value, type = 0;
  *found = RegGetValueA(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_ANY, &type, &value, &size) ==
               ERROR_SUCCESS;
  return value;
}

// Closes the message boxes the dialog shows on the test thread, keeping
// their texts and captions.
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(HWND dialog) : dialog_(dialog), thread_(GetCurrentThreadId()) {
    worker_ = std::thread([this] { Run(); });
  }
  ~MessageBoxWatcher() {
    stop_ = true;
    worker_.join();
  }
  std::vector<std::wstring> texts;  // "caption|text" of each box closed

 private:
  struct Search {
    MessageBoxWatcher* self;
    HWND found;
  };
  static BOOL CALLBACK Each(HWND w, LPARAM l) {
    Search* s = reinterpret_cast<Search*>(l);
    wchar_t cls[32];
    GetClassNameW(w, cls, 32);
    if (w != s->self->dialog_ && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w) &&
        GetWindowThreadProcessId(w, nullptr) == s->self->thread_) {
      s->found = w;
      return FALSE;
    }
    return TRUE;
  }
  static BOOL CALLBACK Child(HWND w, LPARAM l) {
    wchar_t cls[32], text[256];
    GetClassNameW(w, cls, 32);
    GetWindowTextW(w, text, 256);
    if (_wcsicmp(cls, L"Static") == 0 && text[0]) *reinterpret_cast<std::wstring*>(l) += text;
    return TRUE;
  }
  void Run() {
    while (!stop_) {
      Search s{this, nullptr};
      EnumWindows(Each, reinterpret_cast<LPARAM>(&s));
      if (s.found) {
        wchar_t caption[256];
        GetWindowTextW(s.found, caption, 256);
        std::wstring all = std::wstring(caption) + L"|";
        EnumChildWindows(s.found, Child, reinterpret_cast<LPARAM>(&all));
        texts.push_back(all);
        PostMessageW(s.found, WM_COMMAND, IDOK, 0);
        while (IsWindow(s.found) && !stop_) Sleep(10);
      }
      Sleep(20);
    }
  }
  HWND dialog_;
  DWORD thread_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

class SettingsDialogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCommonControls();
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    SaverSettings = Settings{};
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
  }
  HWND Open() {
    dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), nullptr,
                                 SettingsDialogProc, 0);
    EXPECT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    return dialog_;
  }
  bool Checked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
  HWND dialog_ = nullptr;
};

TEST_F(SettingsDialogRun, ShowsTheSettings) {
  SaverSettings = Settings{42, 1, 0, 2};
  HWND d = Open();
  wchar_t caption[64];
  GetWindowTextW(d, caption, 64);
  EXPECT_STREQ(caption, L"みぽみぽせーばー３の設定");
  EXPECT_EQ(GetDlgItemInt(d, IDC_OBJ_EDIT, nullptr, FALSE), 42u);
  EXPECT_TRUE(Checked(IDC_DIRECT));
  EXPECT_FALSE(Checked(IDC_BGM));
  EXPECT_FALSE(Checked(IDC_SIZE_640));
  EXPECT_TRUE(Checked(IDC_SIZE_800));
  EXPECT_FALSE(Checked(IDC_SIZE_1024));
  HWND spin = GetDlgItem(d, IDC_OBJ_SPIN);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), GetDlgItem(d, IDC_OBJ_EDIT));
  EXPECT_EQ(static_cast<DWORD>(SendMessageW(spin, UDM_GETRANGE, 0, 0)), 0x000A0032u);
}

TEST_F(SettingsDialogRun, ASizeOutOfRangeSelectsNoResolution) {
  SaverSettings = Settings{31, 0, 0, 0};
  Open();
  EXPECT_FALSE(Checked(IDC_SIZE_640));
  EXPECT_FALSE(Checked(IDC_SIZE_800));
  EXPECT_FALSE(Checked(IDC_SIZE_1024));
  EXPECT_FALSE(Checked(IDC_BGM));
}

TEST_F(SettingsDialogRun, ClicksChangeTheSettingsButNotTheRegistry) {
  HWND d = Open();
  SendDlgItemMessageW(d, IDC_DIRECT, BM_CLICK, 0, 0);
  SendDlgItemMessageW(d, IDC_SIZE_1024, BM_CLICK, 0, 0);
  SendDlgItemMessageW(d, IDC_BGM, BM_CLICK, 0, 0);
  EXPECT_EQ(SaverSettings.Direct, 1);
  EXPECT_EQ(SaverSettings.Size, 3);
  EXPECT_EQ(SaverSettings.Bgm, 0);
  EXPECT_TRUE(Checked(IDC_SIZE_1024));
  EXPECT_FALSE(Checked(IDC_SIZE_640));
  SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  bool found = true;
  RegistryDword("Direct", &found);
  EXPECT_FALSE(found);
}

TEST_F(SettingsDialogRun, OkOutsideTheRangeShowsTheMessageAndStaysOpen) {
  HWND d = Open();
  for (const wchar_t* typed : {L"9", L"51", L"abc", L""}) {
    SCOPED_TRACE(typed);
    SetDlgItemTextW(d, IDC_OBJ_EDIT, typed);
    std::vector<std::wstring> shown;
    {
      MessageBoxWatcher watcher(d);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      shown = watcher.texts;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(kRangeMessage), std::wstring::npos);
    EXPECT_TRUE(IsWindowVisible(d));
    bool found = true;
    RegistryDword("Obj", &found);
    EXPECT_FALSE(found);
  }
}

TEST_F(SettingsDialogRun, OkInRangeWritesAllFour) {
  for (int typed : {10, 50}) {
    SCOPED_TRACE(typed);
    SaverSettings = Settings{31, 1, 0, 2};
    HWND d = Open();
    SetDlgItemInt(d, IDC_OBJ_EDIT, typed, FALSE);
    {
      MessageBoxWatcher watcher(d);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      EXPECT_TRUE(watcher.texts.empty());
    }
    bool found = false;
    EXPECT_EQ(RegistryDword("Obj", &found), static_cast<DWORD>(typed));
    EXPECT_TRUE(found);
    EXPECT_EQ(RegistryDword("Direct", &found), 1u);
    EXPECT_EQ(RegistryDword("Bgm", &found), 0u);
    EXPECT_EQ(RegistryDword("Size", &found), 2u);
    DestroyWindow(d);
  }
}

TEST_F(SettingsDialogRun, ReadSettingsCreatesTheKeyAndKeepsDefaults) {
  ReadSettings();
  EXPECT_EQ(SaverSettings.Obj, 31);
  EXPECT_EQ(SaverSettings.Bgm, 1);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  const DWORD big = 5000;
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Obj", REG_DWORD, &big, 4);
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Size", REG_SZ, "2", 2);
  ReadSettings();
  EXPECT_EQ(SaverSettings.Obj, 100);
  EXPECT_EQ(SaverSettings.Size, 1);
  bool found = false;
  EXPECT_EQ(RegistryDword("Obj", &found), 5000u);
}

}  // namespace
