// Unit LogoMain: the main form. It decides at start-up whether the logos
// may be installed or uninstalled, shows itself in that mode, and performs
// the chosen operation when its button is pressed.
#include "logo_main_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include "logo_about_win32.h"
#include "logo_ids.h"
#include "logo_registry_win32.h"
#include "logo_texts.h"
#include "logo_wide_win32.h"
#include "logo_windir_win32.h"

LogoState Logo;
bool LogoSourcesComplete = true;
bool LogoBackupsConsistent = true;
std::string LogoWindowsDirectory;
std::string LogoWindowsDriveName;

namespace {

constexpr int kFormWidth = 253, kFormHeight = 109;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT kWarning = MB_OK | MB_ICONEXCLAMATION;  // 0x30

std::wstring W(const char* text) { return LogoWiden(text); }

std::wstring InstallerDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return LogoWiden(LogoDirectoryOf(LogoNarrow(path)));
}

std::string WindowsDirectory() {
  wchar_t dir[MAX_PATH + 1] = {};
  UINT n = LogoGetWindowsDirectory(dir, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return std::string();
  return LogoStripSeparator(LogoNarrow(std::wstring(dir, n)));
}

// The help button's two images side by side, 16 x 16 each: up and
// disabled. '#' outline, '?' the mark, 'w' the face, '.' the button.
const char* const kGlyphRows[16] = {
    "................", ".....######.....", "...##wwwwww##...", "..#wwwwwwwwww#..",
    ".#wwww????wwww#.", ".#www??ww??www#.", "#wwwwwwww??wwww#", "#wwwwwww??wwwww#",
    "#wwwwww??wwwwww#", "#wwwwww??wwwwww#", ".#wwwwwwwwwwww#.", ".#wwwww??wwwww#.",
    "..#wwww??wwww#..", "...##wwwwww##...", ".....######.....", "................",
};

HBITMAP CreateHelpGlyph() {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 32;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  auto rgb = [](COLORREF c) {
    return static_cast<DWORD>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  };
  const DWORD face = rgb(GetSysColor(COLOR_BTNFACE));
  const DWORD grey = rgb(GetSysColor(COLOR_GRAYTEXT));
  const DWORD light = rgb(GetSysColor(COLOR_BTNHIGHLIGHT));
  DWORD* px = static_cast<DWORD*>(bits);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      char c = kGlyphRows[y][x];
      DWORD up = c == '#' ? 0x204080 : c == '?' ? 0x1030C0 : c == 'w' ? 0xFFF4B0 : face;
      DWORD off = c == '.' ? face : c == 'w' ? light : grey;
      px[y * 32 + x] = up;
      px[y * 32 + 16 + x] = off;
    }
  }
  return bmp;
}

}  // namespace

HFONT LogoCreateFormFont() {
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     VARIABLE_PITCH | FF_SWISS, W("ＭＳ Ｐゴシック").c_str());
}

TFormMain::TFormMain(HINSTANCE instance) : instance_(instance) {}

TFormMain::~TFormMain() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (popupMenu_) DestroyMenu(popupMenu_);
  if (glyph_) DeleteObject(glyph_);
  if (font_) DeleteObject(font_);
}

bool TFormMain::Create() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = LOGO_MAIN_CLASS;
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&wc);

  // Centred on the screen, as the form's position asks.
  int x = (GetSystemMetrics(SM_CXSCREEN) - kFormWidth) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - kFormHeight) / 2;
  hwnd_ = CreateWindowExW(0, LOGO_MAIN_CLASS, W(kLogoTitle).c_str(), kFormStyle, x, y, kFormWidth,
                          kFormHeight, nullptr, nullptr, instance_, this);
  if (!hwnd_) {
    terminated_ = true;
    exitCode_ = 1;
    return false;
  }
  CreateControls();
  FormCreate();
  return !terminated_;
}

void TFormMain::CreateControls() {
  font_ = LogoCreateFormFont();
  glyph_ = CreateHelpGlyph();
  HMENU menu = LoadMenuW(instance_, MAKEINTRESOURCEW(IDM_POPUP_MAIN));
  popupMenu_ = menu;

  auto make = [&](const wchar_t* cls, const char* text, DWORD style, int x, int y, int w, int h,
                  int id) {
    HWND c =
        CreateWindowExW(0, cls, W(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  };
  labelMain_ =
      make(L"STATIC", kLogoInstallLabel, SS_CENTER | SS_NOPREFIX, 2, 18, 241, 12, IDC_LABEL_MAIN);
  buttonInstall_ = make(L"BUTTON", kLogoInstallCaption, WS_TABSTOP | BS_PUSHBUTTON, 14, 45, 90, 24,
                        IDC_BUTTON_INSTALL);
  buttonCancel_ = make(L"BUTTON", kLogoCancelCaption, WS_TABSTOP | BS_PUSHBUTTON, 109, 45, 90, 24,
                       IDC_BUTTON_CANCEL);
  // A speed button takes no focus: an owner-drawn button without a tab stop.
  speedButtonHelp_ = make(L"BUTTON", "", BS_OWNERDRAW, 204, 45, 24, 24, IDC_SPEEDBUTTON_HELP);

  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                             nullptr, instance_, nullptr);
  SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SetHint(buttonInstall_, kLogoInstallHintDefault);
  SetHint(buttonCancel_, kLogoCancelHint);
  SetHint(speedButtonHelp_, kLogoHelpHint);
}

void TFormMain::SetHint(HWND control, const char* text) {
  if (!tooltip_) return;
  std::wstring wide = W(text);
  TTTOOLINFOW ti = {};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = &wide[0];
  // A new hint replaces the control's tool.
  SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TFormMain::SetMode(bool uninstall) {
  SetWindowTextW(labelMain_, W(uninstall ? kLogoUninstallLabel : kLogoInstallLabel).c_str());
  SetWindowTextW(buttonInstall_,
                 W(uninstall ? kLogoUninstallCaption : kLogoInstallCaption).c_str());
  SetHint(buttonInstall_, uninstall ? kLogoUninstallHint : kLogoInstallHint);
}

// Reads where the three files live. Without the Windows directory (or its
// drive) every target would be taken from the root of whatever drive is
// current: the operation is refused instead, before anything is checked.
bool TFormMain::Locate() {
  LogoWindowsDirectory = WindowsDirectory();
  LogoWindowsDriveName = LogoWindowsDrive(LogoWindowsDirectory);
  if (LogoWindowsDriveName.empty()) {
    Report(Logo.installed ? kLogoNoWindowsDirUninstallText : kLogoNoWindowsDirInstallText, false);
    return false;
  }
  paths_ =
      LogoMakePaths(LogoNarrow(InstallerDirectory()), LogoWindowsDirectory, LogoWindowsDriveName);
  return true;
}

void TFormMain::FormCreate() {
  Logo = LogoReadState();
  if (!Locate()) return;
  LogoSourcesComplete = true;
  LogoBackupsConsistent = true;
  CheckFiles();
  if (Logo.installed) {
    if (LogoBackupsConsistent) {
      SetMode(true);
      ShowWindow(hwnd_, SW_SHOWNORMAL);
      return;
    }
    Report(kLogoMissingBackupText, true);
    return;
  }
  if (LogoBackupsConsistent && LogoSourcesComplete) {
    SetMode(false);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    return;
  }
  Report(LogoBackupsConsistent ? kLogoMissingSourceText : kLogoBackupNameTakenText, true);
}

void TFormMain::CheckFiles() {
  LogoCheck check = LogoCheckFiles(Logo, paths_, LogoPlatformFileSystem());
  // The caller has set both flags; a check only clears them.
  if (!check.sourcesComplete) LogoSourcesComplete = false;
  if (!check.backupsConsistent) LogoBackupsConsistent = false;
}

bool TFormMain::InstallCheck() {
  if (!Locate()) return false;
  LogoSourcesComplete = true;
  LogoBackupsConsistent = true;
  CheckFiles();
  if (LogoSourcesComplete && LogoBackupsConsistent) return true;
  Report(LogoBackupsConsistent ? kLogoMissingSourceText : kLogoBackupNameTakenText, true);
  return false;
}

bool TFormMain::UninstallCheck() {
  if (!Locate()) return false;
  LogoSourcesComplete = true;
  LogoBackupsConsistent = true;
  CheckFiles();
  if (LogoBackupsConsistent) return true;
  Report(kLogoMissingBackupText, true);
  return false;
}

// Both run on the paths their check has just located.
void TFormMain::Install() {
  LogoRun run = LogoInstall(paths_, LogoPlatformFileSystem());
  Finish(run, false);
}

void TFormMain::Uninstall() {
  LogoRun run = LogoUninstall(Logo, paths_, LogoPlatformFileSystem());
  Finish(run, true);
}

// Records a run and says how it ended: failed and taken back, done but with
// set-aside files left that could not be deleted, or done.
void TFormMain::Finish(LogoRun& run, bool uninstall) {
  const LogoFileSystem& fs = LogoPlatformFileSystem();
  Record(run, fs);
  ShowWindow(hwnd_, SW_HIDE);
  if (!run.ok) {
    Report(LogoFailureText(run, uninstall), false);
    return;
  }
  if (!LogoCommit(run, fs)) {
    Report(LogoLeftoverText(run, uninstall), false);
    return;
  }
  MessageBoxW(nullptr, W(uninstall ? kLogoUninstalledText : kLogoInstalledText).c_str(),
              W(kLogoConfirmCaption).c_str(), kWarning);
  Close();
}

bool TFormMain::WriteReg() { return LogoWriteState(Logo); }

// The registry describes what is on disk: a run it cannot record is taken
// back, and the old state is put back as far as it was changed.
void TFormMain::Record(LogoRun& run, const LogoFileSystem& fs) {
  if (!run.ok) return;
  const LogoState before = Logo;
  Logo = run.state;
  if (WriteReg()) return;
  LogoUndo(run, fs);
  Logo = before;
  WriteReg();
  run.ok = false;
  run.failedStep = LogoStep::kRegistry;
}

void TFormMain::ButtonInstallClick() {
  wchar_t caption[64] = {};
  GetWindowTextW(buttonInstall_, caption, 64);
  // The caption set at start-up decides the action.
  if (caption == W(kLogoInstallCaption)) {
    if (InstallCheck()) Install();
  } else if (caption == W(kLogoUninstallCaption)) {
    if (UninstallCheck()) Uninstall();
  }
}

void TFormMain::ButtonCancelClick() { Close(); }

void TFormMain::SpeedButtonHelpClick() {
  const std::wstring dir = InstallerDirectory();
  const std::wstring help = dir + L"\\" + W(kLogoHelpFile);
  LogoWindowsDirectory = WindowsDirectory();
  // Notepad from the Windows directory by its full path, never one found
  // by name in the installer's folder or on the search path.
  const std::wstring notepad = LogoWiden(LogoWindowsDirectory) + L"\\NOTEPAD.EXE";
  DWORD attributes = GetFileAttributesW(notepad.c_str());
  if (!LogoWindowsDirectory.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::wstring cmd = L"\"" + notepad + L"\" \"" + help + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(notepad.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                       &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    return;
  }
  ShellExecuteW(hwnd_, L"open", help.c_str(), nullptr, dir.c_str(), SW_SHOW);
}

void TFormMain::PopupMenuAboutClick() {
  TFormAbout about(instance_, hwnd_, font_);
  about.ShowModal();
}

void TFormMain::Report(const std::string& text, bool openHelp) {
  HWND owner = IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
  MessageBoxW(owner, LogoWiden(text).c_str(), W(kLogoErrorCaption).c_str(), kWarning);
  if (openHelp) SpeedButtonHelpClick();
  Terminate(1);
}

void TFormMain::Terminate(int exitCode) {
  exitCode_ = exitCode;
  terminated_ = true;
  if (hwnd_) DestroyWindow(hwnd_);
}

void TFormMain::Close() { Terminate(0); }

LRESULT CALLBACK TFormMain::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<TFormMain*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TFormMain*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  return form->OnMessage(msg, wp, lp);
}

LRESULT TFormMain::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      OnCommand(LOWORD(wp));
      return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(lp);
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      terminated_ = true;
      PostQuitMessage(exitCode_);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void TFormMain::OnCommand(int id) {
  switch (id) {
    case IDC_BUTTON_INSTALL:
      ButtonInstallClick();
      break;
    case IDC_BUTTON_CANCEL:
    case IDCANCEL:  // Esc
      ButtonCancelClick();
      break;
    case IDC_SPEEDBUTTON_HELP:
      SpeedButtonHelpClick();
      break;
    case IDM_ABOUT:
      PopupMenuAboutClick();
      break;
  }
}

void TFormMain::OnContextMenu(LPARAM lp) {
  HMENU popup = popupMenu_ ? GetSubMenu(popupMenu_, 0) : nullptr;
  if (!popup) return;
  POINT at = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  if (lp == -1) {  // from the keyboard: at the form's centre
    RECT r;
    GetWindowRect(hwnd_, &r);
    at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
}

void TFormMain::OnDrawItem(const DRAWITEMSTRUCT* item) {
  if (item->CtlID != IDC_SPEEDBUTTON_HELP) return;
  RECT r = item->rcItem;
  const bool down = item->itemState & ODS_SELECTED;
  const bool disabled = item->itemState & ODS_DISABLED;
  FillRect(item->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(item->hDC, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (!glyph_) return;
  HDC mem = CreateCompatibleDC(item->hDC);
  HGDIOBJ old = SelectObject(mem, glyph_);
  const int shift = down ? 1 : 0;
  BitBlt(item->hDC, (r.right - r.left - 16) / 2 + shift, (r.bottom - r.top - 16) / 2 + shift, 16,
         16, mem, disabled ? 16 : 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}
