// Unit LogoAbout: "バージョン情報", the program's name and version inside a
// framed bevel, and an OK button that closes the box.
#include "logo_about_win32.h"

#include "logo_ids.h"
#include "logo_texts.h"
#include "logo_wide_win32.h"

namespace {

constexpr int kClientWidth = 188, kClientHeight = 118;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

TFormAbout::TFormAbout(HINSTANCE instance, HWND owner, HFONT font)
    : instance_(instance), owner_(owner), font_(font) {}

TFormAbout::~TFormAbout() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void TFormAbout::ShowModal() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = LOGO_ABOUT_CLASS;
  RegisterClassExW(&wc);  // fails harmlessly when already registered

  RECT r = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  hwnd_ = CreateWindowExW(kExStyle, LOGO_ABOUT_CLASS, LogoWiden(kLogoAboutCaption).c_str(), kStyle,
                          x, y, w, h, owner_, nullptr, instance_, this);
  if (!hwnd_) return;

  auto make = [&](const wchar_t* cls, const char* text, DWORD style, int cx, int cy, int cw, int ch,
                  int id) {
    HWND c = CreateWindowExW(0, cls, LogoWiden(text).c_str(), WS_CHILD | WS_VISIBLE | style, cx, cy,
                             cw, ch, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             instance_, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  };
  make(L"STATIC", "", SS_ETCHEDFRAME, 8, 8, 172, 66, IDC_ABOUT_BEVEL);
  make(L"STATIC", kLogoTitle, SS_CENTER | SS_NOPREFIX, 16, 24, 156, 14, IDC_ABOUT_TITLE);
  make(L"STATIC", kLogoVersion, SS_CENTER | SS_NOPREFIX, 16, 48, 156, 14, IDC_ABOUT_VERSION);
  HWND ok = make(L"BUTTON", kLogoOk, WS_TABSTOP | BS_DEFPUSHBUTTON, 56, 84, 75, 25, IDOK);

  if (owner_) EnableWindow(owner_, FALSE);
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetFocus(ok);
  MSG msg;
  bool quit = false;
  while (!closed_) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The owner comes back before the box goes, so that it is activated.
  if (owner_) EnableWindow(owner_, TRUE);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

void TFormAbout::ButtonOKClick() { closed_ = true; }

LRESULT CALLBACK TFormAbout::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<TFormAbout*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TFormAbout*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  return form->OnMessage(msg, wp, lp);
}

LRESULT TFormAbout::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) ButtonOKClick();
      return 0;
    case WM_CLOSE:
      ButtonOKClick();
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}
