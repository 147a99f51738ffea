// The preview: the saver draws small patterns into a child window of a
// 152 x 112 area that the test owns, ignores input there, and ends when the
// area goes away.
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

TEST(PreviewMode, DrawsInAChildIgnoresInputAndEndsWithItsParent) {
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

    // The small left decoration is there: the area's top-left corner is no
    // longer the parent's white, and not all black either.
    POINT origin{0, 0};
    ClientToScreen(area, &origin);
    const std::vector<uint32_t> px = CaptureScreen(RECT{origin.x, origin.y, origin.x + 152, origin.y + 112});
    size_t white = 0, black = 0;
    for (uint32_t c : px) {
      white += c == 0xFFFFFF;
      black += c == 0;
    }
    EXPECT_LT(white, px.size() / 10);
    EXPECT_LT(black, px.size());
    EXPECT_GT(black, px.size() / 4);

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
