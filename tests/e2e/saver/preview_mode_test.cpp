// The preview: the saver opens a child window in a 152 x 112 area that the
// test owns, ignores input there, and ends when the area goes away.
#include <windows.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/settings.h"
#include "saver_process.h"

namespace {

HWND MakePreviewArea() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MipoPreviewArea";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    registered = true;
  }
  RECT r{0, 0, 152, 112};
  const DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  AdjustWindowRect(&r, style, FALSE);
  return CreateWindowExW(WS_EX_TOPMOST, L"MipoPreviewArea", L"preview", style, 40, 40,
                         r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(PreviewMode, OpensAChildIgnoresInputAndEndsWithItsParent) {
  for (const wchar_t* sw : {L"/p", L"/l"}) {
    SCOPED_TRACE(sw);
    HWND area = MakePreviewArea();
    ASSERT_NE(area, nullptr);
    PumpFor(200);
    const std::wstring args =
        std::wstring(sw) + L" " + std::to_wstring(reinterpret_cast<intptr_t>(area));
    SaverProcess saver(args);
    HWND child = nullptr;
    for (int i = 0; i < 300 && !child; ++i) {
      PumpFor(50);
      child = FindWindowExW(area, nullptr, kSaverClass, nullptr);
    }
    ASSERT_NE(child, nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(child, &pid);
    EXPECT_EQ(pid, saver.id());
    EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_CHILD);
    ASSERT_TRUE(saver.WaitSetUp(child, 15000));

    // The window takes the screen's size and the area clips it. (What it
    // draws is not checked here: Wine 8 does not put a child window's
    // drawing from another process on the screen, nor show it to the
    // parent's process: the screen, GetDC and GetWindowDC of the area or
    // of the child, and PrintWindow of either all show the area's white,
    // in a virtual desktop too. The small patterns are checked natively.)
    RECT cr{}, ar{};
    GetWindowRect(child, &cr);
    GetClientRect(area, &ar);
    EXPECT_EQ(cr.right - cr.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(cr.bottom - cr.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(ar.right, 152);
    EXPECT_EQ(ar.bottom, 112);

    // Input in the preview does nothing.
    PostMessageW(child, WM_KEYDOWN, VK_SPACE, 1);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    PumpFor(500);
    EXPECT_TRUE(saver.Running());

    DestroyWindow(area);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
  }
}

// Which scene each mode draws, seen through the probe build (the screen
// cannot show a preview's pixels under Wine 8): the preview draws a scene
// of its area's client size with the small patterns, the saver one of the
// screen's size with the full-size ones. Flakes (24..26) are the same in
// both.
class SceneWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    const DWORD off = 0;  // windowed, no music
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Direct", REG_DWORD, &off, 4);
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
};

TEST_F(SceneWiring, ThePreviewDrawsItsAreaWithTheSmallPatternsTheSaverTheScreen) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  const std::set<int> small = {5, 6, 7, 8, 9, 12, 13, 18, 19, 20, 21, 23};
  const std::set<int> full = {0, 1, 2, 3, 4, 10, 11, 14, 15, 16, 17, 22};
  const std::set<int> flakes = {24, 25, 26};
  struct Case {
    bool preview;
    int width, height;
    const std::set<int>& own;
    const std::set<int>& others;
    int leftCorner, rightCorner, rightCornerWidth, box, walkingCat;
  };
  const Case cases[] = {
      {true, 152, 112, small, full, 12, 13, 70, 23, 7},
      {false, cx, cy, full, small, 10, 11, 280, 22, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preview ? "/p" : "/s");
    const std::wstring logPath = FreshProbeLogPath(c.preview ? L"probe-preview" : L"probe-saver");
    HWND area = nullptr;
    {
      ProbeEnvironment env(logPath);
      if (c.preview) {
        area = MakePreviewArea();
        ASSERT_NE(area, nullptr);
        PumpFor(200);
      }
      const std::wstring args =
          c.preview ? L"/p " + std::to_wstring(reinterpret_cast<intptr_t>(area)) : std::wstring(L"/s");
      SaverProcess saver(args, ProbePath());
      ASSERT_TRUE(saver.started());
      HWND w = nullptr;
      for (int i = 0; i < 300 && !w; ++i) {
        PumpFor(50);
        w = c.preview ? FindWindowExW(area, nullptr, kSaverClass, nullptr)
                      : saver.FindTopWindow(kSaverClass, kSaverWindowTitle);
      }
      ASSERT_NE(w, nullptr);
      PumpFor(1500);  // some dozens of frames
      if (c.preview)
        DestroyWindow(area);
      else
        PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
      ASSERT_EQ(saver.WaitExit(10000), 0u);
    }
    const ProbeLog log = ReadProbeLog(logPath);
    DeleteFileW(logPath.c_str());
    ASSERT_TRUE(log.read) << "no probe log";
    EXPECT_TRUE(log.other.empty()) << (log.other.empty() ? "" : log.other.front());
    ASSERT_FALSE(log.draws.empty()) << "nothing drawn";
    for (const ProbeLog::Draws& d : log.draws) {
      SCOPED_TRACE(testing::Message() << "pattern " << d.pattern);
      EXPECT_EQ(d.width, c.width) << "the buffer drawn into";
      EXPECT_EQ(d.height, c.height) << "the buffer drawn into";
      EXPECT_TRUE(c.own.count(d.pattern) || flakes.count(d.pattern));
      EXPECT_FALSE(c.others.count(d.pattern)) << "a pattern of the other mode";
    }
    // The decorations in the top corners of this size, drawn again and
    // again (each whenever something moved over it); the cat walking in
    // (pose 2) with its box from the first frame on.
    const ProbeLog::Draws left = log.Of(c.width, c.height, c.leftCorner);
    const ProbeLog::Draws right = log.Of(c.width, c.height, c.rightCorner);
    EXPECT_GT(left.count, 10);
    EXPECT_GT(right.count, 10);
    EXPECT_EQ(left.minX, 0);
    EXPECT_EQ(left.maxX, 0);
    EXPECT_EQ(right.minX, c.width - c.rightCornerWidth);
    EXPECT_EQ(right.maxX, c.width - c.rightCornerWidth);
    EXPECT_EQ(right.maxY, 0);
    EXPECT_GT(log.Of(c.width, c.height, c.box).count, 0);
    EXPECT_GT(log.Of(c.width, c.height, c.walkingCat).count, 0);
  }
}

}  // namespace
