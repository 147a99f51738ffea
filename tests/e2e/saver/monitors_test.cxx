// The saver on a desktop of two monitors: a 1024x768 primary and an
// 800x600 monitor left of it, at negative x (scripts/with-wine --monitors
// 1024x768+0+0,800x600-800+0 gives this program such a display).
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/settings.h"
#include "saver_process.h"

namespace {

struct Seen {
  RECT rect;
  bool primary;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  reinterpret_cast<std::vector<Seen>*>(out)->push_back(
      Seen{info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

std::vector<Seen> Monitors() {
  std::vector<Seen> seen;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

// The count Wine reports, once it is `count` (a display changed by hand
// reaches Wine's processes a moment later).
bool WaitForMonitors(int count, DWORD ms) {
  for (DWORD waited = 0; waited <= ms; waited += 100) {
    if (GetSystemMetrics(SM_CMONITORS) == count) return true;
    Sleep(100);
  }
  return false;
}

const RECT kPrimary{0, 0, 1024, 768};
const RECT kSecondary{-800, 0, 0, 600};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

size_t LitPixels(const RECT& r) {
  size_t lit = 0;
  for (uint32_t c : CaptureScreen(r)) lit += c != 0;
  return lit;
}

// A window of the desktop's, white, over the secondary monitor: what the
// saver must hide there. Shown without taking the activation when asked
// (a full-screen program that loses it is put to sleep).
class WhiteWindow {
 public:
  explicit WhiteWindow(const RECT& r, bool activate = true) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"MipoDesktopWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(activate ? 0 : WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(window_, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    PumpFor(300);
  }
  ~WhiteWindow() { DestroyWindow(window_); }
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// A left click at (x, y) of the desktop, as the user's mouse makes it.
void ClickAt(int x, int y) {
  SetCursorPos(x, y);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, click, sizeof click[0]);
}

bool PrimaryIs(int width, int height) {
  for (const Seen& m : Monitors())
    if (m.primary) return m.rect.right - m.rect.left == width && m.rect.bottom - m.rect.top == height;
  return false;
}

bool WaitPrimary(int width, int height, DWORD ms) {
  for (DWORD waited = 0; !PrimaryIs(width, height); waited += 100) {
    if (waited >= ms) return false;
    PumpFor(100);
  }
  return true;
}

// The window of a saver started full screen at 640 x 480 (Direct 1, Size
// 1), once the primary runs in that mode; null when it does not get there.
HWND FullScreenWindow(SaverProcess& saver) {
  HWND w = saver.WaitSaverWindow(20000);
  return w != nullptr && WaitPrimary(640, 480, 10000) ? w : nullptr;
}

class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WaitForMonitors(2, 15000)) << "monitors seen: " << GetSystemMetrics(SM_CMONITORS);
    Store(0, 1);
    SetCursorPos(512, 384);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
  static void Store(DWORD direct, DWORD size) {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    const DWORD off = 0;
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Direct", REG_DWORD, &direct, 4);
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Size", REG_DWORD, &size, 4);
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
  }
};

TEST_F(TwoMonitors, TheDisplayHasAPrimaryAndAMonitorLeftOfIt) {
  const std::vector<Seen> seen = Monitors();
  ASSERT_EQ(seen.size(), 2u);
  const Seen& primary = seen[0].primary ? seen[0] : seen[1];
  const Seen& other = seen[0].primary ? seen[1] : seen[0];
  EXPECT_TRUE(primary.primary);
  EXPECT_FALSE(other.primary);
  EXPECT_EQ(primary.rect.left, 0);
  EXPECT_EQ(primary.rect.top, 0);
  EXPECT_EQ(primary.rect.right, 1024);
  EXPECT_EQ(primary.rect.bottom, 768);
  EXPECT_EQ(other.rect.left, -800);
  EXPECT_EQ(other.rect.top, 0);
  EXPECT_EQ(other.rect.right, 0);
  EXPECT_EQ(other.rect.bottom, 600);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -800);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1824);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 768);
}

TEST_F(TwoMonitors, TheSaverCoversBothWithASceneOnEachAndAClickOnTheSecondaryEndsIt) {
  WhiteWindow desktop(kSecondary);
  ASSERT_NE(desktop.window(), nullptr);
  SaverProcess saver(L"/s");
  ASSERT_TRUE(saver.started());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  RECT wr{};
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, RECT{-800, 0, 1024, 768})) << Show(wr);
  EXPECT_EQ(WindowFromPoint(POINT{-400, 300}), w);
  EXPECT_EQ(WindowFromPoint(POINT{-400, 700}), w) << "the gap below the secondary";
  EXPECT_EQ(WindowFromPoint(POINT{512, 384}), w);

  // Each monitor's own corners, in the decorations' colours.
  const Sprite left = LoadSprite(10), right = LoadSprite(11);
  EXPECT_TRUE(WaitShown(left, kPrimary.left, 0, 0.99, 5000));
  EXPECT_TRUE(WaitShown(right, kPrimary.right - 280, 0, 0.99, 5000));
  EXPECT_TRUE(WaitShown(left, kSecondary.left, 0, 0.99, 5000));
  EXPECT_TRUE(WaitShown(right, kSecondary.right - 280, 0, 0.99, 5000));
  // Nothing is drawn into the gap under the smaller monitor.
  EXPECT_EQ(LitPixels(RECT{-800, 600, 0, 768}), 0u);

  // A cat walks on each monitor on its ground line, three quarters down:
  // in full view within about three seconds of the start.
  const Sprite walk[] = {LoadSprite(2), LoadSprite(3)};
  double primaryCat = 0.0, secondaryCat = 0.0;
  for (int tries = 0; tries < 20 && (primaryCat < 0.9 || secondaryCat < 0.9); ++tries) {
    PumpFor(500);
    saver.Suspend();
    for (const Sprite& pose : walk) {
      primaryCat = std::max(primaryCat, BestShareAlongRow(pose, 0, 1024, 768 / 4 * 3));
      secondaryCat = std::max(secondaryCat, BestShareAlongRow(pose, -800, 0, 600 / 4 * 3));
    }
    saver.Resume();
  }
  EXPECT_GT(primaryCat, 0.9);
  EXPECT_GT(secondaryCat, 0.9);

  // A click on the secondary monitor ends the saver.
  ClickAt(-400, 300);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

TEST_F(TwoMonitors, FullScreenLeavesTheSecondaryBlackAndRestoresTheLayout) {
  WhiteWindow desktop(kSecondary);
  ASSERT_NE(desktop.window(), nullptr);
  ASSERT_GT(LitPixels(kSecondary), 0u);
  Store(1, 1);
  SaverProcess saver(L"/s");
  HWND w = FullScreenWindow(saver);
  ASSERT_NE(w, nullptr) << "no saver window, or the primary did not switch to 640 x 480";
  // The primary shows the 640 x 480 scene, every other monitor black.
  EXPECT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000));
  EXPECT_TRUE(WaitShown(LoadSprite(11), 640 - 280, 0, 0.99, 5000));
  const std::vector<Seen> during = Monitors();
  ASSERT_EQ(during.size(), 2u);
  for (const Seen& m : during) {
    if (m.primary) continue;
    EXPECT_EQ(LitPixels(m.rect), 0u) << "the secondary at " << Show(m.rect);
  }

  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
  // Both monitors as they were, the desktop's window on the secondary again.
  EXPECT_TRUE(WaitPrimary(1024, 768, 10000));
  const std::vector<Seen> after = Monitors();
  ASSERT_EQ(after.size(), 2u);
  for (const Seen& m : after) EXPECT_TRUE(Same(m.rect, m.primary ? kPrimary : kSecondary)) << Show(m.rect);
  PumpFor(500);
  EXPECT_EQ(LitPixels(kSecondary), static_cast<size_t>(800 * 600));
}

// Runs a shell command of the host (xrandr on this test's own display):
// Wine starts Linux programs too, without a handle to wait on, so callers
// wait for the state the command brings about.
bool RunOnHost(const std::string& command) {
  std::wstring line = L"Z:\\bin\\sh -c \"";
  for (char ch : command) line.push_back(static_cast<wchar_t>(ch));
  line += L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// The monitors as Wine reports them, once they are `want` (in any order).
bool WaitLayout(const std::vector<RECT>& want, DWORD ms) {
  return PumpUntil(ms, [&] {
    const std::vector<Seen> seen = Monitors();
    if (seen.size() != want.size()) return false;
    for (const RECT& r : want) {
      bool found = false;
      for (const Seen& m : seen) found = found || Same(m.rect, r);
      if (!found) return false;
    }
    return true;
  });
}

// The X outputs as the display was started: the secondary (DUMMY1) at the
// framebuffer's left, the primary (DUMMY0) right of it. A plain query
// afterwards makes the server report the outputs again, which Wine reads.
const char kStartLayout[] =
    "xrandr --fb 1824x768 --output DUMMY1 --mode 800x600 --pos 0x0 --output DUMMY0 --pos 800x0; xrandr >/dev/null";

// Puts the display back as it was started when it goes.
struct RestoreTheStartLayout {
  ~RestoreTheStartLayout() {
    RunOnHost(kStartLayout);
    WaitLayout({kPrimary, kSecondary}, 15000);
  }
};

TEST_F(TwoMonitors, MonitorsThatChangeWhileItRunsAreFollowed) {
  SaverProcess saver(L"/s");
  ASSERT_TRUE(saver.started());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  // Whatever happens below, the next test finds the display as it was.
  const RestoreTheStartLayout restore;
  const Sprite left = LoadSprite(10), right = LoadSprite(11);
  const Sprite walk[] = {LoadSprite(2), LoadSprite(3)};
  // Corners and a walking cat on every monitor of the layout.
  auto expectScenes = [&](const std::vector<RECT>& monitors) {
    for (const RECT& m : monitors) {
      EXPECT_TRUE(WaitShown(left, m.left, m.top, 0.99, 5000)) << Show(m);
      EXPECT_TRUE(WaitShown(right, m.right - 280, m.top, 0.99, 5000)) << Show(m);
    }
    std::vector<double> cats(monitors.size(), 0.0);
    auto allSeen = [&] {
      for (double c : cats)
        if (c < 0.9) return false;
      return true;
    };
    for (int tries = 0; tries < 20 && !allSeen(); ++tries) {
      PumpFor(500);
      saver.Suspend();
      for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i];
        for (const Sprite& pose : walk)
          cats[i] = std::max(cats[i], BestShareAlongRow(pose, m.left, m.right, m.top + (m.bottom - m.top) / 4 * 3));
      }
      saver.Resume();
    }
    for (size_t i = 0; i < monitors.size(); ++i) EXPECT_GT(cats[i], 0.9) << "cat on " << Show(monitors[i]);
  };
  auto expectCovers = [&](const RECT& want) {
    EXPECT_TRUE(PumpUntil(5000, [&] {
      RECT wr{};
      GetWindowRect(w, &wr);
      return Same(wr, want);
    })) << "the window does not cover " << Show(want);
  };
  expectScenes({kPrimary, kSecondary});

  // The secondary off: Wine follows the server but tells no window, so the
  // test sends the notice Windows sends.
  ASSERT_TRUE(RunOnHost("xrandr --output DUMMY1 --off; xrandr >/dev/null"));
  ASSERT_TRUE(WaitLayout({kPrimary}, 15000)) << "monitors seen: " << GetSystemMetrics(SM_CMONITORS);
  PostMessageW(w, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  expectCovers(kPrimary);
  expectScenes({kPrimary});
  ASSERT_EQ(saver.WaitExit(0), STILL_ACTIVE) << "a monitor change is no reason to end";

  // Back on, now right of the primary (turning the secondary off moved the
  // primary to the framebuffer's left edge).
  const RECT right800{1024, 0, 1824, 600};
  ASSERT_TRUE(RunOnHost("xrandr --fb 1824x768 --output DUMMY0 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 1024x0; xrandr >/dev/null"));
  ASSERT_TRUE(WaitLayout({kPrimary, right800}, 15000)) << "monitors seen: " << GetSystemMetrics(SM_CMONITORS);
  PostMessageW(w, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  expectCovers(RECT{0, 0, 1824, 768});
  expectScenes({kPrimary, right800});
  EXPECT_EQ(LitPixels(RECT{1024, 600, 1824, 768}), 0u) << "the gap below the secondary";

  // A click on the moved monitor ends the saver.
  ClickAt(1400, 300);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

// Saves what the monitors show (the whole X screen) as a PNG named `name`
// beside this program, for a person to look at; whether the file came.
bool SaveScreenshot(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring path(self);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + name;
  DeleteFileW(path.c_str());
  // Z: is the Linux root.
  std::string host;
  for (wchar_t ch : path.substr(2)) host.push_back(ch == L'\\' ? '/' : static_cast<char>(ch));
  if (!RunOnHost("import -window root '" + host + ".tmp.png' && mv '" + host + ".tmp.png' '" +
                 host + "'"))
    return false;
  return PumpUntil(15000, [&] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Full screen with the secondary off, then the secondary back on while the
// saver runs: the monitor that comes is covered black as the others are at
// the start, and the desktop's window there does not show.
TEST_F(TwoMonitors, FullScreenCoversAMonitorAddedWhileItRuns) {
  // Whatever happens below, the next test finds the display as it was.
  const RestoreTheStartLayout restore;
  ASSERT_TRUE(RunOnHost("xrandr --output DUMMY1 --off; xrandr >/dev/null"));
  ASSERT_TRUE(WaitLayout({kPrimary}, 15000)) << "monitors seen: " << GetSystemMetrics(SM_CMONITORS);
  Store(1, 1);
  {
    SaverProcess saver(L"/s");
    HWND w = FullScreenWindow(saver);
    ASSERT_NE(w, nullptr) << "no saver window, or the primary did not switch to 640 x 480";
    ASSERT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000));

    // The secondary on again left of the primary, which keeps the saver's
    // mode; the test sends the notice Windows sends.
    ASSERT_TRUE(RunOnHost("xrandr --fb 1440x600 --output DUMMY1 --mode 800x600 --pos 0x0 --output DUMMY0 --pos 800x0;"
                          " xrandr >/dev/null"));
    ASSERT_TRUE(WaitLayout({RECT{0, 0, 640, 480}, kSecondary}, 15000))
        << "monitors seen: " << GetSystemMetrics(SM_CMONITORS);
    // A window of the desktop's there, as the system puts windows on a
    // monitor that comes; it shows until the saver covers the monitor.
    WhiteWindow desktop(kSecondary, false);
    ASSERT_NE(desktop.window(), nullptr);
    ASSERT_TRUE(PumpUntil(5000, [] { return LitPixels(kSecondary) == 800 * 600; })) << "the desktop shows there first";
    PostMessageW(w, WM_DISPLAYCHANGE, 8, MAKELPARAM(640, 480));
    EXPECT_TRUE(PumpUntil(5000, [] { return LitPixels(kSecondary) == 0; }))
        << LitPixels(kSecondary) << " lit pixels on the added monitor";
    // The added monitor left, the primary in the saver's mode right.
    EXPECT_TRUE(SaveScreenshot(L"saver_added_monitor.png")) << "no screenshot of the added monitor";
    EXPECT_TRUE(PrimaryIs(640, 480)) << "the saver keeps its mode";
    EXPECT_TRUE(WaitShown(LoadSprite(11), 640 - 280, 0, 0.99, 5000)) << "the scene goes on";
    ASSERT_EQ(saver.WaitExit(0), STILL_ACTIVE) << "a monitor change is no reason to end";

    // A click on the added monitor ends the saver, as on the others.
    ClickAt(-400, 300);
    POINT cursor{};
    GetCursorPos(&cursor);
    wchar_t under[64] = L"";
    GetClassNameW(WindowFromPoint(POINT{-400, 300}), under, 64);
    EXPECT_EQ(saver.WaitExit(10000), 0u) << "cursor at (" << cursor.x << "," << cursor.y << "), window class under "
                                         << "the click: " << std::string(under, under + wcslen(under));
  }
  EXPECT_TRUE(WaitPrimary(1024, 768, 10000)) << "the desktop's mode is back";
}

}  // namespace
