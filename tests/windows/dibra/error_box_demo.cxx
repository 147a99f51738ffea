// Opens an active window and reports the library's -8 error through the
// shipped reporter, which shows the real modal box owned by that window.
#include <windows.h>

#include "dibra/dibra_error.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"MipoErrorBoxDemo";
  RegisterClassW(&wc);
  HWND owner = CreateWindowW(L"MipoErrorBoxDemo", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             200, 100, nullptr, nullptr, instance, nullptr);
  SetForegroundWindow(owner);
  SetActiveWindow(owner);
  DibraInstallErrorBox();
  DibraError(-8, "DibraEnd");
  DestroyWindow(owner);
  return 0;
}
