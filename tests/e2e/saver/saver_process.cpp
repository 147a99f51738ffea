#include "saver_process.h"

std::wstring SaverPath() {
  std::wstring path = L"Z:";
  for (const char* p = MIPO_SCR_PATH; *p; ++p) path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
  return path;
}

SaverProcess::SaverProcess(const std::wstring& args) {
  const std::wstring path = SaverPath();
  std::wstring cmd = L"\"" + path + L"\"";
  if (!args.empty()) cmd += L" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
    CloseHandle(pi.hThread);
  }
}

SaverProcess::~SaverProcess() {
  if (process_ == nullptr) return;
  if (WaitExit(0) == STILL_ACTIVE) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

void PumpFor(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD now = GetTickCount();
    if (static_cast<int32_t>(end - now) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
  }
}

DWORD SaverProcess::WaitExit(DWORD ms) {
  if (process_ == nullptr) return 0xFFFFFFFF;
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_, &code);
      return code;
    }
    const DWORD now = GetTickCount();
    if (static_cast<int32_t>(end - now) <= 0) return STILL_ACTIVE;
    MsgWaitForMultipleObjects(1, &process_, FALSE, end - now, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

namespace {
struct Search {
  DWORD pid;
  const wchar_t* cls;
  const wchar_t* title;
  HWND except;
  HWND found;
};
BOOL CALLBACK Each(HWND w, LPARAM l) {
  Search* s = reinterpret_cast<Search*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != s->pid || w == s->except || !IsWindowVisible(w)) return TRUE;
  wchar_t cls[64], title[256];
  GetClassNameW(w, cls, 64);
  GetWindowTextW(w, title, 256);
  if (_wcsicmp(cls, s->cls) != 0) return TRUE;
  if (s->title && wcscmp(title, s->title) != 0) return TRUE;
  s->found = w;
  return FALSE;
}
BOOL CALLBACK Child(HWND w, LPARAM l) {
  wchar_t cls[32], text[512];
  GetClassNameW(w, cls, 32);
  GetWindowTextW(w, text, 512);
  if (_wcsicmp(cls, L"Static") == 0) *reinterpret_cast<std::wstring*>(l) += text;
  return TRUE;
}
}  // namespace

HWND SaverProcess::FindTopWindow(const wchar_t* cls, const wchar_t* title, HWND except) {
  Search s{id_, cls, title, except, nullptr};
  EnumWindows(Each, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND SaverProcess::WaitTopWindow(const wchar_t* cls, const wchar_t* title, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    if (HWND w = FindTopWindow(cls, title)) return w;
    if (static_cast<int32_t>(end - GetTickCount()) <= 0 || !Running()) return nullptr;
    PumpFor(50);
  }
}

std::wstring StaticTexts(HWND window) {
  std::wstring all;
  EnumChildWindows(window, Child, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<uint32_t> CaptureScreen(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const uint32_t* px = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < out.size(); ++i) out[i] = px[i] & 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}
