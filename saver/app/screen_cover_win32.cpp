#include "app/screen_cover_win32.h"

namespace {

constexpr wchar_t kCoverClass[] = L"MipoSaverCover";

LRESULT CALLBACK CoverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEMOVE:
      // The saver window decides (it reads the cursor's screen position).
      PostMessageW(GetWindow(window, GW_OWNER), message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

HWND CoverOtherMonitors(HWND owner) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CoverProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kCoverClass;
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered || GetSystemMetrics(SM_CMONITORS) < 2) return nullptr;
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  HWND cover = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kCoverClass, L"",
                               WS_POPUP, x, y, w, h, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (cover == nullptr) return nullptr;
  // The primary's top-left is (0, 0) of the screen, (-x, -y) of the cover.
  HRGN shape = CreateRectRgn(0, 0, w, h);
  HRGN primary = CreateRectRgn(-x, -y, -x + GetSystemMetrics(SM_CXSCREEN), -y + GetSystemMetrics(SM_CYSCREEN));
  CombineRgn(shape, shape, primary, RGN_DIFF);
  DeleteObject(primary);
  SetWindowRgn(cover, shape, FALSE);  // the window owns the region now
  ShowWindow(cover, SW_SHOWNOACTIVATE);
  return cover;
}
