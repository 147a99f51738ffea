#include <windows.h>

#include "framework/ss_app.h"
#include "framework/ss_window.h"

namespace {

SSApp* application = nullptr;

}  // namespace

SSApp::SSApp(HINSTANCE instance, HINSTANCE previous, LPCWSTR, int)
    : instance_(instance), previous_(previous) {
  application = this;
}

SSApp::~SSApp() {
  if (application == this) application = nullptr;
}

SSApp* SSApp::Current() { return application; }

void SSApp::OnMainWindowDestroyed() { PostQuitMessage(0); }

int SSApp::Run() {
  MSG msg;
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      HWND main = mainWindow_ ? mainWindow_->Window() : nullptr;
      // The main window learns of its deactivation at once, even when the
      // notice was posted rather than sent; it is dispatched as usual too.
      if (msg.message == WM_ACTIVATEAPP && main && msg.hwnd == main && msg.wParam == 0)
        mainWindow_->OnActivateApp(0);
      if (accelerators_ && main && TranslateAcceleratorW(main, accelerators_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (msg.message == WM_QUIT) {
        exitCode_ = static_cast<int>(msg.wParam);
        return exitCode_;
      }
    } else if (!idle_.Empty()) {
      idle_.RunNext();
    } else {
      WaitMessage();
    }
  }
}
