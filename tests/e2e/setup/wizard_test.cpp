// The installer's wizard as a person goes through it, on an English and on
// a Japanese system: the language page (the system's language chosen), the
// mode page, the finish page and its action. Each page's texts are read back, every text must fit its control,
// and each page is saved as a picture (MIPO_SETUP_SHOTS) to be looked at.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "saver_process.h"
#include "setup_fixture.h"

namespace {

std::wstring TextOf(HWND w) {
  wchar_t buf[1024] = {};
  GetWindowTextW(w, buf, 1024);
  return buf;
}

std::wstring ClassOf(HWND w) {
  wchar_t buf[64] = {};
  GetClassNameW(w, buf, 64);
  return buf;
}

std::vector<HWND> VisibleDescendants(HWND top) {
  std::vector<HWND> all;
  EnumChildWindows(
      top,
      [](HWND w, LPARAM p) {
        if (IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

struct Search {
  DWORD pid;
  const std::wstring* text;
  HWND found;
};

// A visible top-level window of the process that has this text, or has a
// control (anywhere below it) with it.
HWND FindWithText(DWORD pid, const std::wstring& text) {
  Search s{pid, &text, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != s->pid || !IsWindowVisible(w)) return TRUE;
        if (TextOf(w) == *s->text) {
          s->found = w;
          return FALSE;
        }
        for (HWND c : VisibleDescendants(w))
          if (TextOf(c) == *s->text) {
            s->found = w;
            return FALSE;
          }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitWithText(DWORD pid, const std::wstring& text, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    if (HWND w = FindWithText(pid, text)) return w;
    if (GetTickCount64() > deadline) return nullptr;
    Sleep(50);
  }
}

HWND ChildWithText(HWND top, const std::wstring& text) {
  for (HWND c : VisibleDescendants(top))
    if (TextOf(c) == text) return c;
  return nullptr;
}

int Luma(uint32_t c) { return ((c >> 16 & 255) * 3 + (c >> 8 & 255) * 6 + (c & 255)) / 10; }

// The texts of the page's static and button controls that do not fit
// their control, or whose control reaches outside the window. The fonts
// are the installer's (another process's), so this looks at what was drawn:
// a text cut off by its control leaves ink (pixels far from the control's
// background colour) on the control's last row or column.
std::vector<std::wstring> Clipped(HWND top) {
  std::vector<std::wstring> clipped;
  RECT topRect;
  GetWindowRect(top, &topRect);
  for (HWND w : VisibleDescendants(top)) {
    const std::wstring cls = ClassOf(w), text = TextOf(w);
    if (text.empty() || (cls != L"Static" && cls != L"Button")) continue;
    const LONG style = GetWindowLongW(w, GWL_STYLE);
    if (cls == L"Static") {
      const LONG kind = style & SS_TYPEMASK;
      if (kind == SS_ICON || kind == SS_BITMAP || kind == SS_ETCHEDHORZ) continue;
    } else if ((style & BS_TYPEMASK) == BS_GROUPBOX || (style & BS_TYPEMASK) == BS_PUSHBUTTON ||
               (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      // A push button's face has its own edge in the last row and column.
      continue;
    }
    RECT r;
    GetWindowRect(w, &r);
    if (r.left < topRect.left || r.right > topRect.right || r.top < topRect.top || r.bottom > topRect.bottom) {
      clipped.push_back(text + L" (outside the window)");
      continue;
    }
    const std::vector<uint32_t> px = CaptureScreen(r);
    const int cx = r.right - r.left, cy = r.bottom - r.top;
    if (cx <= 0 || cy <= 0) continue;
    std::map<uint32_t, int> count;
    for (uint32_t c : px) ++count[c];
    uint32_t background = 0;
    int most = 0;
    for (auto [c, n] : count)
      if (n > most) most = n, background = c;
    auto ink = [&](int x, int y) { return std::abs(Luma(px[y * cx + x]) - Luma(background)) > 96; };
    bool cut = false;
    for (int x = 0; x < cx && !cut; ++x) cut = ink(x, cy - 1);
    for (int y = 0; y < cy && !cut; ++y) cut = ink(cx - 1, y);
    if (cut) clipped.push_back(text);
  }
  return clipped;
}

// Saves the window as it is on the screen, a 24-bit BMP.
void SaveShot(HWND w, const std::wstring& name) {
  wchar_t dir[MAX_PATH];
  if (!GetEnvironmentVariableW(L"MIPO_SETUP_SHOTS", dir, MAX_PATH)) return;
  CreateDirectoryW(dir, nullptr);
  RECT r;
  GetWindowRect(w, &r);
  const int cx = r.right - r.left, cy = r.bottom - r.top;
  HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, cx, cy);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, cx, cy, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFOHEADER bi{sizeof bi, cx, cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const int stride = (cx * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * cy);
  GetDIBits(mem, bmp, 0, cy, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER fh{0x4d42, static_cast<DWORD>(sizeof fh + sizeof bi + pixels.size()), 0, 0,
                      sizeof fh + sizeof bi};
  FILE* f = _wfopen((std::wstring(dir) + L"\\" + name + L".bmp").c_str(), L"wb");
  if (!f) return;
  fwrite(&fh, sizeof fh, 1, f);
  fwrite(&bi, sizeof bi, 1, f);
  fwrite(pixels.data(), 1, pixels.size(), f);
  fclose(f);
}

void Click(HWND top, int id) { PostMessageW(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

struct Language {
  const char* name;
  LANGID system;                // the system's language
  const wchar_t* listed;        // as the language page lists it
  const wchar_t* title;         // the wizard's caption
  const wchar_t* forMe;         // the mode page
  const wchar_t* forAll;
  const wchar_t* makeCurrent;
  const wchar_t* openSettings;  // the finish page
};

class Wizard : public ::testing::TestWithParam<Language> {
 protected:
  static void SetUpTestSuite() { InstallDeskStandIn(); }
};

TEST_P(Wizard, ShowsItsPagesInTheChosenLanguageAndOpensTheSettingsAtTheEnd) {
  const Language& lang = GetParam();
  const Layout at = PerUser();
  ASSERT_TRUE(OurEntries().empty());
  const std::wstring calls = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\desk-calls.txt";
  DeleteFileW(calls.c_str());
  // Wine takes the system's language from the Unix locale it runs in: each
  // language's case runs in a Wine of its own (tests/e2e/setup/CMakeLists.txt).
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), lang.system)
      << "this case needs a system of its language";
  HANDLE setup = Start(L"\"" + SetupExe() + L"\"", {L"MIPO_DESK_CALLS=" + calls});
  ASSERT_NE(setup, nullptr);
  const DWORD pid = GetProcessId(setup);

  // The language page, with the system's language chosen.
  HWND page = WaitWithText(pid, L"OK", 30000);
  ASSERT_NE(page, nullptr);
  HWND combo = nullptr;
  for (HWND c : VisibleDescendants(page))
    if (ClassOf(c) == L"ComboBox") combo = c;
  ASSERT_NE(combo, nullptr);
  auto selected = [combo] {
    wchar_t item[64] = {};
    LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR || SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 64) return std::wstring();
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
    return std::wstring(item);
  };
  const ULONGLONG filled = GetTickCount64() + 10000;
  while (selected().empty() && GetTickCount64() < filled) Sleep(50);
  EXPECT_EQ(selected(), lang.listed);
  SaveShot(page, std::wstring(lang.name[0] == 'J' ? L"ja" : L"en") + L"-1-language");
  Click(page, IDOK);

  // The mode page: for me only, and ours as the current saver, chosen.
  HWND wizard = WaitWithText(pid, lang.forMe, 30000);
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(TextOf(wizard), lang.title);
  HWND forMe = ChildWithText(wizard, lang.forMe), forAll = ChildWithText(wizard, lang.forAll),
       current = ChildWithText(wizard, lang.makeCurrent);
  ASSERT_TRUE(forMe && forAll && current);
  EXPECT_EQ(SendMessageW(forMe, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(forAll, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(current, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(ChildWithText(wizard, at.dir));
  EXPECT_EQ(Clipped(wizard), std::vector<std::wstring>{});
  const std::wstring prefix = lang.name[0] == 'J' ? L"ja" : L"en";
  SaveShot(wizard, prefix + L"-2-mode");
  Click(wizard, IDOK);

  // The finish page, which offers the Screen Saver settings, ticked.
  ASSERT_NE(WaitWithText(pid, lang.openSettings, 60000), nullptr);
  HWND open = ChildWithText(wizard, lang.openSettings);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(SendMessageW(open, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Clipped(wizard), std::vector<std::wstring>{});
  SaveShot(wizard, prefix + L"-3-finish");
  Click(wizard, IDOK);
  EXPECT_EQ(WaitForSingleObject(setup, 30000), WAIT_OBJECT_0);
  CloseHandle(setup);

  std::string expected;
  for (wchar_t ch : at.scr) expected.push_back(static_cast<char>(ch));
  expected += "\n";
  EXPECT_EQ(WaitForContent(calls, expected.size(), 30000), expected);
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  DeleteFileW(calls.c_str());
  UninstallSilently(at);
  EXPECT_TRUE(OurEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, Wizard,
    ::testing::Values(Language{"English", LANG_ENGLISH, L"English", L"Mipomipo Screen Saver 3 Setup", L"For &me only",
                               L"For &all users", L"Make it my &current screen saver",
                               L"Open the Screen Saver settings"},
                      Language{"Japanese", LANG_JAPANESE, L"日本語", L"Mipomipo Screen Saver 3 セットアップ", L"自分だけ(&M)",
                               L"すべてのユーザー(&A)", L"今のスクリーン セーバーにする(&C)",
                               L"スクリーン セーバーの設定を開く"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
