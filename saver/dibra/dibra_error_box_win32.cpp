#include <windows.h>

#include <string>

#include "dibra/dibra_error.h"

// The texts are UTF-8; the wide API shows them right on any system locale.
void DibraShowErrorBox(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
  MessageBoxW(GetActiveWindow(), wide.c_str(), L"Dibra Error", MB_OK | MB_ICONERROR);
}

namespace {
void ShowBox(int32_t, const char*, const char* text) { DibraShowErrorBox(text); }
}  // namespace

void DibraInstallErrorBox() { DibraSetErrorBox(ShowBox); }
