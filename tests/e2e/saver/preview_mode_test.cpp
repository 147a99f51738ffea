// The preview: the saver opens a child window in a 152 x 112 area that the
// test owns, ignores input there, and ends when the area goes away.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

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
    PumpFor(1000);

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

}  // namespace
