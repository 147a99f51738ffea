// A hook library for the start-up failure test: installed system-wide by
// the test, it refuses the creation of the saver's window class in every
// process, which is how a window that cannot be created looks to the saver.
#include <windows.h>

// Exported by name (the linker exports a DLL's symbols when none is marked).
extern "C" LRESULT CALLBACK RefuseSaverWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    wchar_t cls[32] = {};
    GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 32);
    if (lstrcmpW(cls, L"SimpleSSWindow") == 0) return 1;  // not created
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
