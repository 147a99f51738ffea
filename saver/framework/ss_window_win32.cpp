#include <windows.h>

#include "framework/frame_dibra.h"
#include "framework/ss_app.h"
#include "framework/ss_window.h"

HCURSOR SSArrowCursor = nullptr;
HCURSOR SSRunningCursor = nullptr;
SSDefaultProc SSDefaultProcessing = DefWindowProcW;

namespace {

// The object whose window is being created: the window procedure binds it
// to the window on the window's first message.
SSWindow* windowUnderCreation = nullptr;

constexpr UINT kMciNotify = 0x03B9;  // MM_MCINOTIFY

}  // namespace

LRESULT CALLBACK SSWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SSWindow* object = SSWindow::FromHandle(window);
  if (!object) {
    object = windowUnderCreation;
    windowUnderCreation = nullptr;
    // A window whose object has gone (or a stray message) gets the system's
    // own handling.
    if (!object) return SSDefaultProcessing(window, message, wParam, lParam);
    object->Bind(window);
  }
  object->message = message;
  object->wParam = wParam;
  object->lParam = lParam;
  return object->WindowProc();
}

SSWindow::SSWindow(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                   int y, int width, int height, HWND parent, HMENU menu, void* param) {
  windowUnderCreation = this;
  HWND created = CreateWindowExW(exStyle, className, windowName, style, x, y, width, height,
                                 parent, menu, GetModuleHandleW(nullptr), param);
  // A creation that failed before the first message must not leave this
  // object waiting to be bound to some later window.
  if (windowUnderCreation == this) windowUnderCreation = nullptr;
  // The first message bound the window; a creation that failed after it
  // destroyed the window again, which cleared the handle.
  if (!created) window = nullptr;
  SSApp* app = SSApp::Current();
  if (app && !app->MainWindow() && window) app->SetMainWindow(this);
}

SSWindow::~SSWindow() {
  SSApp* app = SSApp::Current();
  if (app && app->MainWindow() == this) app->SetMainWindow(nullptr);
  if (window) {
    HWND w = window;
    SetWindowLongPtrW(w, 0, 0);
    window = nullptr;
    DestroyWindow(w);
  }
}

SSWindow* SSWindow::FromHandle(HWND window) {
  if (!window) return nullptr;
  return reinterpret_cast<SSWindow*>(GetWindowLongPtrW(window, 0));
}

void SSWindow::Bind(HWND w) {
  window = w;
  SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(this));
}

LRESULT SSWindow::Default() const { return SSDefaultProcessing(window, message, wParam, lParam); }

// The base operations: most do nothing.
void SSWindow::OnDestroy() {}
LRESULT SSWindow::OnCommand(WORD, WORD, HWND) { return Default(); }
int SSWindow::OnActivateApp(int) { return 0; }
void SSWindow::OnEnable(int) {}
void SSWindow::OnPaint(HDC) {}
LRESULT SSWindow::OnSize() {
  switch (wParam) {
    case SIZE_MAXIMIZED: OnMaximized(); break;
    case SIZE_MINIMIZED: OnMinimized(); break;
    case SIZE_RESTORED: OnRestored(); break;
    default: break;
  }
  return 0;
}
LRESULT SSWindow::OnWindowPosChanging(WINDOWPOS*) { return Default(); }
void SSWindow::OnMaximized() {}
void SSWindow::OnMinimized() {}
void SSWindow::OnRestored() {}
void SSWindow::OnSysRestore() {}
void SSWindow::OnGetMinMaxInfo(MINMAXINFO*) {}
void SSWindow::OnKeyDown(WPARAM, LPARAM) {}

// Print Screen while this window's picture is held full screen copies that
// picture to the clipboard. The picture replaces what was there: emptying
// also makes this window the owner, without which the data would join the
// earlier copy's formats and a paste could bring back the old content.
void SSWindow::OnKeyUp(WPARAM key, LPARAM) {
  if (key != VK_SNAPSHOT || !window) return;
  if (FrameDibraFullScreenWindow() != window) return;
  if (!OpenClipboard(window)) return;
  EmptyClipboard();
  FrameDibraCopyFullScreen();
  CloseClipboard();
}

void SSWindow::OnMenuModeEnter() {}
void SSWindow::OnMenuClosed() {}
void SSWindow::OnSetCursor() { Default(); }
void SSWindow::OnCursorChanged() {}
void SSWindow::OnLButtonDown(UINT, WORD, WORD) {}
void SSWindow::OnLButtonUp(UINT, WORD, WORD) {}
void SSWindow::OnMButtonDown(UINT, WORD, WORD) {}
void SSWindow::OnMButtonUp(UINT, WORD, WORD) {}
void SSWindow::OnRButtonDown(UINT, WORD, WORD) {}
void SSWindow::OnRButtonUp(UINT, WORD, WORD) {}
void SSWindow::OnMouseMove(UINT, WORD, WORD) {}
void SSWindow::OnEnterSizeMove() {}
void SSWindow::OnExitSizeMove() {}
LRESULT SSWindow::OnMciAborted(WORD) { return 0; }
LRESULT SSWindow::OnMciSuccessful(WORD) { return 0; }
LRESULT SSWindow::OnMciSuperseded(WORD) { return 0; }
LRESULT SSWindow::OnMciFailure(WORD) { return 0; }

UINT SSWindow::RealizeInto(HDC dc) const {
  if (palette && !FrameDibraFullScreenActive()) SelectPalette(dc, palette, FALSE);
  return ::RealizePalette(dc);
}

LRESULT SSWindow::RealizeWindowPalette() {
  HDC dc = ::GetDC(window);
  UINT n = RealizeInto(dc);
  ::ReleaseDC(window, dc);
  if (n != 0 && n != GDI_ERROR) InvalidateRect(window, nullptr, TRUE);
  return n == GDI_ERROR ? 0 : n;
}

LRESULT SSWindow::WindowProc() {
  const WORD x = LOWORD(lParam);
  const WORD y = HIWORD(lParam);
  const UINT keys = static_cast<UINT>(wParam);
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY: {
      OnDestroy();
      SSApp* app = SSApp::Current();
      if (app && app->MainWindow() == this) app->OnMainWindowDestroyed();
      return 0;
    }
    case WM_SIZE:
      return OnSize();
    case WM_ENABLE:
      OnEnable(static_cast<int>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RealizeInto(dc);
      OnPaint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ACTIVATEAPP:
      OnActivateApp(static_cast<int>(wParam));
      return 0;
    case WM_SETCURSOR:
      if (HIWORD(lParam) == 0) OnMenuModeEnter();
      OnSetCursor();
      return Default();
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_WINDOWPOSCHANGING:
      return OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_NCDESTROY: {
      LRESULT result = Default();
      window = nullptr;
      return result;
    }
    case WM_NCACTIVATE: {
      LRESULT result = Default();
      // wParam as it stands after the default processing, which may have
      // sent other messages to this window.
      OnActivateApp(static_cast<int>(wParam));
      return result;
    }
    case WM_KEYDOWN:
      OnKeyDown(wParam, lParam);
      return 0;
    case WM_KEYUP:
      OnKeyUp(wParam, lParam);
      return 0;
    case WM_SYSCOMMAND:
      if (wParam >= 0xF000) return Default();
      [[fallthrough]];
    case WM_COMMAND:
      return OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_MENUSELECT:
      if (HIWORD(wParam) == 0xFFFF && lParam == 0) {
        OnMenuClosed();
        InvalidateRect(window, nullptr, FALSE);
      }
      return Default();
    case WM_MOUSEMOVE:
      OnMouseMove(keys, x, y);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(keys, x, y);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(keys, x, y);
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(keys, x, y);
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(keys, x, y);
      return 0;
    case WM_MBUTTONDOWN:
      OnMButtonDown(keys, x, y);
      return 0;
    case WM_MBUTTONUP:
      OnMButtonUp(keys, x, y);
      return 0;
    case WM_ENTERSIZEMOVE:
      inSizeMove = 1;
      OnEnterSizeMove();
      return 0;
    case WM_EXITSIZEMOVE:
      inSizeMove = 0;
      OnExitSizeMove();
      return 0;
    case WM_QUERYNEWPALETTE:
      return RealizeWindowPalette();
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) == window) return Default();
      return RealizeWindowPalette();
    case kMciNotify:
      switch (wParam) {
        case 1: return OnMciSuccessful(LOWORD(lParam));
        case 2: return OnMciSuperseded(LOWORD(lParam));
        case 4: return OnMciAborted(LOWORD(lParam));
        case 8: return OnMciFailure(LOWORD(lParam));
        default: return Default();
      }
    default:
      return Default();
  }
}

HDC SSWindow::GetDC() const { return ::GetDC(window); }
int SSWindow::ReleaseDC(HDC dc) const { return ::ReleaseDC(window, dc); }
BOOL SSWindow::SetTitle(LPCWSTR text) const { return SetWindowTextW(window, text); }
BOOL SSWindow::Invalidate(const RECT* rect, BOOL erase) const {
  return InvalidateRect(window, rect, erase);
}
UINT_PTR SSWindow::SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) const {
  return ::SetTimer(window, id, ms, proc);
}
BOOL SSWindow::KillTimer(UINT_PTR id) const { return ::KillTimer(window, id); }
BOOL SSWindow::ScreenToClient(HWND other, POINT* point) const {
  return ::ScreenToClient(other, point);
}
LONG_PTR SSWindow::GetStyle() const { return GetWindowLongPtrW(window, GWL_STYLE); }
void SSWindow::SetStyle(LONG_PTR style) const {
  SetWindowLongPtrW(window, GWL_STYLE, style);
  // Redraw the frame for the new style.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOCOPYBITS | SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
}
BOOL SSWindow::Show(int command) const { return ShowWindow(window, command); }
BOOL SSWindow::Destroy() const { return DestroyWindow(window); }

bool SSWindow::ResizeClient(int width, int height, bool repaint, bool force) const {
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int outerW = outer.right - outer.left, outerH = outer.bottom - outer.top;
  const int w = width ? width + outerW - (client.right - client.left) : outerW;
  const int h = height ? height + outerH - (client.bottom - client.top) : outerH;
  const int screenW = GetSystemMetrics(SM_CXFULLSCREEN);
  const int screenH = GetSystemMetrics(SM_CYFULLSCREEN);
  int left = outer.left, top = outer.top;
  if (left + w > screenW) left = screenW - w > 0 ? screenW - w : 0;
  if (top + h > screenH) top = screenH - h > 0 ? screenH - h : 0;
  const bool fits = left + w <= screenW && top + h <= screenH;
  if (force || fits) MoveWindow(window, left, top, w, h, repaint);
  return fits;
}

bool RegisterWindowClass(LPCWSTR name, HCURSOR cursor, HICON icon, LPCWSTR menu,
                         HBRUSH background, UINT style) {
  WNDCLASSW wc = {};
  wc.style = style & 0xFFFF;
  wc.lpfnWndProc = SSWindowProcedure;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = sizeof(SSWindow*);  // the object pointer
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszMenuName = menu;
  wc.lpszClassName = name;
  return RegisterClassW(&wc) != 0;
}

bool RegisterSaverClass(LPCWSTR runningCursorName) {
  SSApp* app = SSApp::Current();
  HINSTANCE instance = app ? app->Instance() : GetModuleHandleW(nullptr);
  HICON icon = LoadIconW(instance, L"IDI_ICON1");
  // The module's icon group is numbered; take it when no icon carries the
  // name.
  if (!icon) icon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  SSRunningCursor = runningCursorName ? LoadCursorW(nullptr, runningCursorName) : nullptr;
  SSArrowCursor = LoadCursorW(nullptr, IDC_ARROW);
  return RegisterWindowClass(kSaverClassName, nullptr, icon, nullptr, nullptr, CS_DBLCLKS);
}
