// Stands in for Windows' desk.cpl, which Wine does not have: rundll32 calls
// its InstallScreenSaver with the rest of its command line, and this one
// appends that text (UTF-8), one line per call, to the file named by
// MIPO_DESK_CALLS, so that a test sees exactly what the Screen Saver
// settings would have been asked to select.
#include <windows.h>

#include <cstdio>

namespace {
void Record(const wchar_t* text) {
  wchar_t log[MAX_PATH];
  if (!GetEnvironmentVariableW(L"MIPO_DESK_CALLS", log, MAX_PATH)) return;
  char utf8[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) return;
  FILE* f = _wfopen(log, L"ab");
  if (!f) return;
  fwrite(utf8, 1, n - 1, f);
  fputc('\n', f);
  fclose(f);
}
}  // namespace

extern "C" __declspec(dllexport) void CALLBACK InstallScreenSaverW(HWND, HINSTANCE, LPWSTR line, int) {
  Record(line ? line : L"");
}

extern "C" __declspec(dllexport) void CALLBACK InstallScreenSaverA(HWND, HINSTANCE, LPSTR line, int) {
  wchar_t wide[1024] = {};
  MultiByteToWideChar(CP_ACP, 0, line ? line : "", -1, wide, 1024);
  Record(wide);
}
