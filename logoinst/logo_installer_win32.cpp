// MipoLogoInstaller: builds the main form, which shows itself only when the
// program may go on, and runs the message loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "logo_main_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The shell's "open" (the help without Notepad) wants COM on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);

  int exitCode;
  {
    TFormMain formMain(instance);
    if (formMain.Create()) {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!formMain.Handle() || !IsDialogMessageW(formMain.Handle(), &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
    }
    exitCode = formMain.ExitCode();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
