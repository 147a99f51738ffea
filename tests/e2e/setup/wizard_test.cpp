// The installer's wizard and then its uninstaller as a person goes through
// them, on an English and on a Japanese system: the language page (in the
// system's language, the system's language chosen), the mode page, the
// progress page, the finish page (our own picture) and its action; then
// the uninstaller, in the language the installation was made in, without
// asking for it again: its confirm page, its components page (no word on
// space), its progress and its end. On every page, every control's text
// must fit its control, measured with the control's own font inside the
// program (clip_probe.cxx); each page is saved as a picture
// (MIPO_SETUP_SHOTS) to be looked at.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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
  DWORD pid;  // 0: any process but this one
  const std::wstring* text;
  HWND found;
};

// A visible top-level window of the process (any other process when pid
// is 0: the uninstaller runs as a copy of itself) that has this text, or
// has a control (anywhere below it) with it.
HWND FindWithText(DWORD pid, const std::wstring& text) {
  Search s{pid, &text, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if ((s->pid ? owner != s->pid : owner == GetCurrentProcessId()) || !IsWindowVisible(w)) return TRUE;
        // NSIS's uninstaller ends its caption with a space.
        std::wstring title = TextOf(w);
        while (!title.empty() && title.back() == L' ') title.pop_back();
        if (title == *s->text) {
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

bool AnyTextHas(HWND top, const std::wstring& part) {
  for (HWND c : VisibleDescendants(top))
    if (TextOf(c).find(part) != std::wstring::npos) return true;
  return false;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring w(utf8.size(), L'\0');
  w.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), static_cast<int>(w.size()))));
  return w;
}

// What the probe measured on a page, inside the program that shows it.
struct Fit {
  std::vector<std::wstring> measured;  // every text it measured
  std::vector<std::wstring> clipped;   // text, what it needs and has
};

void WaitIdle(HWND w);

Fit Measure(HWND top) {
  WaitIdle(top);
  Fit fit;
  const std::wstring probe = WinePath(MIPO_CLIP_PROBE), report = probe + L".txt";
  DeleteFileW(report.c_str());
  HMODULE module = LoadLibraryW(probe.c_str());
  if (!module) return fit;
  auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "MipoClipProbe")));
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, proc, module, GetWindowThreadProcessId(top, nullptr));
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(top, RegisterWindowMessageW(L"MipoClipProbe"), 0, 0, SMTO_NORMAL, 10000, &answer);
  if (hook) UnhookWindowsHookEx(hook);
  FreeLibrary(module);
  const std::wstring text = Wide(ReadBytes(report));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L'\n', at);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find(L'\t');
    if (tab == std::wstring::npos) continue;
    std::wstring rest = line.substr(tab + 1);
    fit.measured.push_back(rest.substr(0, rest.find(L'\t')));
    if (line.compare(0, tab, L"clipped") == 0) fit.clipped.push_back(rest);
  }
  return fit;
}

std::string Narrow(const std::vector<std::wstring>& texts) {
  std::string out;
  for (const std::wstring& t : texts) {
    char buf[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, t.c_str(), -1, buf, sizeof buf - 1, nullptr, nullptr);
    out += std::string("\n  ") + buf;
  }
  return out;
}

// Every text of the page fits its control, and the probe did measure the
// page (it names `expected`, one of the page's texts).
void ExpectNothingClipped(HWND top, const std::wstring& expected, const char* page) {
  const Fit fit = Measure(top);
  bool named = false;
  for (const std::wstring& t : fit.measured) named = named || t == expected;
  EXPECT_TRUE(named) << page << ": the probe did not measure the page; it measured:" << Narrow(fit.measured);
  EXPECT_TRUE(fit.clipped.empty()) << page << ": clipped:" << Narrow(fit.clipped);
}

// The line at the foot of every page.
std::wstring Branding() { return L"Mipomipo Screen Saver 3 " + Version(); }

// Waits until the program of the window has nothing left to do but wait
// for input: the page it just showed is painted.
void WaitIdle(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid)) {
    WaitForInputIdle(p, 10000);
    CloseHandle(p);
  }
}

// Saves the window as it is on the screen, a 24-bit BMP.
void SaveShot(HWND w, const std::wstring& name) {
  WaitIdle(w);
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

// A window of the saver's class that will not close until let go: the
// installer and the uninstaller close a running saver from their progress
// page and wait for it, which holds that page still to be looked at.
class SaverStandIn {
 public:
  SaverStandIn() {
    thread_ = std::thread([this] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        auto* self = reinterpret_cast<SaverStandIn*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (m == WM_CLOSE) {
          if (self) SetEvent(self->asked_);
          return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
      };
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"SimpleSSWindow";
      RegisterClassW(&wc);
      window_ = CreateWindowW(L"SimpleSSWindow", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      SetEvent(made_);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      UnregisterClassW(L"SimpleSSWindow", wc.hInstance);
    });
    WaitForSingleObject(made_, 10000);
  }
  ~SaverStandIn() {
    LetGo();
    thread_.join();
    CloseHandle(asked_);
    CloseHandle(made_);
  }
  // Whether a program asked it to close within ms.
  bool Asked(DWORD ms) { return WaitForSingleObject(asked_, ms) == WAIT_OBJECT_0; }
  void LetGo() {
    if (window_) PostMessageW(window_, WM_QUIT, 0, 0);
    window_ = nullptr;
  }

 private:
  HANDLE asked_ = CreateEventW(nullptr, TRUE, FALSE, nullptr), made_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND window_ = nullptr;
  std::thread thread_;
};

// The progress page, held while a saver stands in the way.
HWND ProgressPage(SaverStandIn& saver) {
  if (!saver.Asked(60000)) return nullptr;
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM p) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
        for (HWND c : VisibleDescendants(w))
          if (ClassOf(c) == L"msctls_progress32") {
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
          }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The page's largest picture control (a static showing a bitmap).
HWND PictureOf(HWND top) {
  HWND found = nullptr;
  LONG most = 0;
  for (HWND c : VisibleDescendants(top)) {
    RECT r;
    GetWindowRect(c, &r);
    const LONG area = (r.right - r.left) * (r.bottom - r.top);
    if (ClassOf(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP && area > most)
      most = area, found = c;
  }
  return found;
}

// The texts of the other programs' windows on the screen, for a message.
std::string WindowsShown() {
  std::vector<std::wstring> texts;
  EnumWindows(
      [](HWND w, LPARAM p) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != GetCurrentProcessId() && IsWindowVisible(w))
          reinterpret_cast<std::vector<std::wstring>*>(p)->push_back(L"[" + TextOf(w) + L"]");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return Narrow(texts);
}

// A 24-bit or 8-bit BMP file's pixels, top row first, as 0xRRGGBB.
std::vector<uint32_t> ReadBmp(const std::wstring& path, int* cx, int* cy) {
  const std::string bytes = ReadBytes(path);
  if (bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return {};
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER bi;
  memcpy(&fh, bytes.data(), sizeof fh);
  memcpy(&bi, bytes.data() + sizeof fh, sizeof bi);
  *cx = bi.biWidth;
  *cy = std::abs(bi.biHeight);
  const auto* table = reinterpret_cast<const uint8_t*>(bytes.data() + sizeof fh + bi.biSize);
  const int stride = (*cx * bi.biBitCount / 8 + 3) & ~3;
  if (fh.bfOffBits + static_cast<size_t>(stride) * *cy > bytes.size()) return {};
  std::vector<uint32_t> px;
  for (int y = 0; y < *cy; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(bytes.data() + fh.bfOffBits) +
                      static_cast<size_t>(bi.biHeight > 0 ? *cy - 1 - y : y) * stride;
    for (int x = 0; x < *cx; ++x) {
      const uint8_t* c = bi.biBitCount == 8 ? table + 4 * row[x] : row + 3 * x;
      px.push_back(static_cast<uint32_t>(c[2]) << 16 | c[1] << 8 | c[0]);
    }
  }
  return px;
}

struct Language {
  const char* name;
  LANGID system;  // the system's language
  // The language page, in the system's language.
  const wchar_t* systemListed;  // the system's language as the page lists it
  const wchar_t* pageTitle;
  // The chosen language.
  const wchar_t* listed;        // as the language page lists it
  const wchar_t* title;         // the wizard's caption
  const wchar_t* forMe;         // the mode page
  const wchar_t* forAll;
  const wchar_t* makeCurrent;
  const wchar_t* openSettings;  // the finish page
  const wchar_t* unTitle;       // the uninstaller's caption
  const wchar_t* unSettings;    // its components page
  const wchar_t* close;         // its last page's button
};

class Wizard : public ::testing::TestWithParam<Language> {
 protected:
  static void SetUpTestSuite() {
    // Window rectangles and the screen in real pixels at any scale.
    SetProcessDPIAware();
    // MIPO_SETUP_UI_FONT names a face for the Japanese UI fonts, for the
    // programs started from now on: a wider one than the prefix's own shows
    // what a system with other fonts than NSIS planned for sees.
    wchar_t face[64];
    if (GetEnvironmentVariableW(L"MIPO_SETUP_UI_FONT", face, 64))
      for (const wchar_t* name : {L"MS UI Gothic", L"MS PGothic", L"ＭＳ Ｐゴシック"})
        WriteString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", name, face);
    InstallDeskStandIn();
  }
  // A case that stopped halfway leaves the next one a clean machine: its
  // programs' windows gone, nothing installed.
  void TearDown() override {
    EnumWindows(
        [](HWND w, LPARAM) {
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          const std::wstring title = TextOf(w);
          if (owner != GetCurrentProcessId() && IsWindowVisible(w) &&
              (title.rfind(L"Mipomipo Screen Saver 3", 0) == 0 || title == L"Installer Language" ||
               title == L"インストーラーの言語"))
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, owner)) {
              TerminateProcess(p, 1);
              WaitForSingleObject(p, 10000);
              CloseHandle(p);
            }
          return TRUE;
        },
        0);
    if (!OurEntries().empty()) UninstallSilently(PerUser());
  }
};

TEST_P(Wizard, ShowsEveryPageOfBothProgramsInTheChosenLanguageUnclipped) {
  const Language& lang = GetParam();
  const Layout at = PerUser();
  ASSERT_TRUE(OurEntries().empty());
  const std::wstring calls = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\desk-calls.txt";
  DeleteFileW(calls.c_str());
  // Wine takes the system's language from the Unix locale it runs in: each
  // system's cases run in a Wine of their own (tests/e2e/setup/CMakeLists.txt).
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), lang.system)
      << "this case needs a system of its language";
  const std::wstring prefix = Wide(lang.name);
  auto saver = std::make_unique<SaverStandIn>();
  HANDLE setup = Start(L"\"" + SetupExe() + L"\"", {L"MIPO_DESK_CALLS=" + calls});
  ASSERT_NE(setup, nullptr);
  const DWORD pid = GetProcessId(setup);

  // The language page: in the system's language, with the program's icon,
  // the system's language chosen.
  HWND page = WaitWithText(pid, L"OK", 30000);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(TextOf(page), lang.pageTitle);
  HWND combo = nullptr, icon = nullptr;
  for (HWND c : VisibleDescendants(page)) {
    if (ClassOf(c) == L"ComboBox") combo = c;
    if (ClassOf(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = c;
  }
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(icon && SendMessageW(icon, STM_GETICON, 0, 0)) << "the language page shows no icon";
  auto item = [combo](LRESULT i) {
    wchar_t text[64] = {};
    if (i == CB_ERR || SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 64) return std::wstring();
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    return std::wstring(text);
  };
  auto selected = [&] { return item(SendMessageW(combo, CB_GETCURSEL, 0, 0)); };
  const ULONGLONG filled = GetTickCount64() + 10000;
  while (selected().empty() && GetTickCount64() < filled) Sleep(50);
  EXPECT_EQ(selected(), lang.systemListed);
  ExpectNothingClipped(page, lang.systemListed, "language page");
  SaveShot(page, prefix + L"-1-language");
  for (LRESULT i = 0, n = SendMessageW(combo, CB_GETCOUNT, 0, 0); i < n; ++i)
    if (item(i) == lang.listed) SendMessageW(combo, CB_SETCURSEL, i, 0);
  ASSERT_EQ(selected(), lang.listed);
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
  ExpectNothingClipped(wizard, lang.forMe, "mode page");
  SaveShot(wizard, prefix + L"-2-mode");
  Click(wizard, IDOK);

  // The progress page, held while the stand-in saver is asked to close.
  HWND progress = ProgressPage(*saver);
  ASSERT_EQ(progress, wizard);
  ExpectNothingClipped(wizard, Branding(), "progress page");
  SaveShot(wizard, prefix + L"-3-progress");
  saver->LetGo();

  // The finish page, which offers the Screen Saver settings, ticked, beside
  // our own picture shown as it is, never scaled: the one drawn at 100 %,
  // or at 200 % the one drawn twice the size.
  ASSERT_NE(WaitWithText(pid, lang.openSettings, 60000), nullptr);
  HWND open = ChildWithText(wizard, lang.openSettings);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(SendMessageW(open, BM_GETCHECK, 0, 0), BST_CHECKED);
  ExpectNothingClipped(wizard, lang.openSettings, "finish page");
  int pw = 0, ph = 0;
  HDC screen = GetDC(nullptr);
  const bool doubled = GetDeviceCaps(screen, LOGPIXELSY) >= 192;
  ReleaseDC(nullptr, screen);
  const std::vector<uint32_t> picture =
      ReadBmp(WinePath(doubled ? MIPO_SIDE_PICTURE_2X : MIPO_SIDE_PICTURE), &pw, &ph);
  ASSERT_EQ(pw * ph, static_cast<int>(picture.size()));
  ASSERT_GT(ph, 0);
  HWND side = PictureOf(wizard);
  ASSERT_NE(side, nullptr);
  RECT r;
  GetWindowRect(side, &r);
  const int cx = r.right - r.left, cy = r.bottom - r.top;
  const std::vector<uint32_t> shown = CaptureScreen(r);
  ASSERT_EQ(static_cast<int>(shown.size()), cx * cy);
  // Centred (cut where the area is smaller), the rest of the area in the
  // picture's own background.
  const int left = cx / 2 - pw / 2, top = cy / 2 - ph / 2;
  int differ = 0;
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) {
      const int px = x - left, py = y - top;
      const uint32_t want = px >= 0 && py >= 0 && px < pw && py < ph ? picture[py * pw + px] : picture[0];
      differ += (shown[y * cx + x] & 0xffffff) != want;
    }
  EXPECT_EQ(differ, 0) << "of " << cx * cy << " pixels of the side picture (" << cx << "x" << cy << ")";
  SaveShot(wizard, prefix + L"-4-finish");
  Click(wizard, IDOK);
  EXPECT_EQ(WaitForSingleObject(setup, 30000), WAIT_OBJECT_0);
  CloseHandle(setup);

  std::string expected;
  for (wchar_t ch : at.scr) expected.push_back(static_cast<char>(ch));
  expected += "\n";
  EXPECT_EQ(WaitForContent(calls, expected.size(), 30000), expected);
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  DeleteFileW(calls.c_str());

  // The uninstaller, started as Apps & features starts it: in the language
  // of the installation, without asking for one.
  saver = std::make_unique<SaverStandIn>();
  HANDLE un = Start(L"\"" + at.uninstaller() + L"\"");
  ASSERT_NE(un, nullptr);
  CloseHandle(un);
  HWND confirm = WaitWithText(0, lang.unTitle, 30000);
  ASSERT_NE(confirm, nullptr) << "no uninstaller titled in the installation's language; shown:" << WindowsShown();
  // The folder's box (an edit, whose text only its own process reads).
  ExpectNothingClipped(confirm, at.dir + L"\\", "uninstaller's confirm page");
  SaveShot(confirm, prefix + L"-un-1-confirm");
  Click(confirm, IDOK);

  // The components page: its tree of parts (whose items are no windows).
  auto tree = [confirm] {
    for (HWND c : VisibleDescendants(confirm))
      if (ClassOf(c) == L"SysTreeView32") return c;
    return HWND{};
  };
  const ULONGLONG listed = GetTickCount64() + 30000;
  while (!tree() && GetTickCount64() < listed) Sleep(50);
  ASSERT_TRUE(tree());
  EXPECT_FALSE(AnyTextHas(confirm, L"KB")) << "the components page speaks of space";
  ExpectNothingClipped(confirm, lang.unSettings, "uninstaller's components page");
  SaveShot(confirm, prefix + L"-un-2-components");
  Click(confirm, IDOK);

  progress = ProgressPage(*saver);
  ASSERT_EQ(progress, confirm);
  ExpectNothingClipped(confirm, Branding(), "uninstaller's progress page");
  SaveShot(confirm, prefix + L"-un-3-progress");
  saver->LetGo();

  // Its end: the button reads Close and is enabled.
  HWND closeButton = nullptr;
  const ULONGLONG done = GetTickCount64() + 60000;
  while (GetTickCount64() < done &&
         !((closeButton = GetDlgItem(confirm, IDOK)) && TextOf(closeButton) == lang.close && IsWindowEnabled(closeButton)))
    Sleep(50);
  ASSERT_EQ(TextOf(closeButton), lang.close);
  ExpectNothingClipped(confirm, lang.close, "uninstaller's last page");
  SaveShot(confirm, prefix + L"-un-4-done");
  DWORD unPid = 0;
  GetWindowThreadProcessId(confirm, &unPid);
  HANDLE copy = OpenProcess(SYNCHRONIZE, FALSE, unPid);
  Click(confirm, IDOK);
  if (copy) {
    EXPECT_EQ(WaitForSingleObject(copy, 30000), WAIT_OBJECT_0);
    CloseHandle(copy);
  }
  saver.reset();
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(at.scr));
  SimulateRestart();
  EXPECT_FALSE(Exists(at.dir));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, Wizard,
    ::testing::Values(
        Language{"English", LANG_ENGLISH, L"English", L"Installer Language", L"English",
                 L"Mipomipo Screen Saver 3 Setup", L"For &me only", L"For &all users",
                 L"Make it my &current screen saver", L"Open the Screen Saver settings",
                 L"Mipomipo Screen Saver 3 Uninstall", L"My settings (number of grapes, DirectX, BGM)",
                 L"&Close"},
        Language{"Japanese", LANG_JAPANESE, L"日本語", L"インストーラーの言語", L"日本語",
                 L"Mipomipo Screen Saver 3 セットアップ", L"自分だけ(&M)", L"すべてのユーザー(&A)",
                 L"今のスクリーン セーバーにする(&C)", L"スクリーン セーバーの設定を開く",
                 L"Mipomipo Screen Saver 3 アンインストール", L"自分の設定(ITEM数、DirectX、BGM)", L"閉じる(&C)"},
        // Chosen against the system's language: the uninstaller follows the
        // installation, not the system.
        Language{"EnglishOnJapanese", LANG_JAPANESE, L"日本語", L"インストーラーの言語", L"English",
                 L"Mipomipo Screen Saver 3 Setup", L"For &me only", L"For &all users",
                 L"Make it my &current screen saver", L"Open the Screen Saver settings",
                 L"Mipomipo Screen Saver 3 Uninstall", L"My settings (number of grapes, DirectX, BGM)",
                 L"&Close"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
