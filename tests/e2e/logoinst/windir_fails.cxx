// The Windows directory for the installer's test build: the call fails from
// its n-th time on, n from MIPO_WINDIR_FAILS_FROM (default 1, every call).
#include <cstdlib>

#include "logo_windir_win32.h"

UINT LogoGetWindowsDirectory(wchar_t* buffer, UINT size) {
  static int calls = 0;
  const char* from = std::getenv("MIPO_WINDIR_FAILS_FROM");
  if (++calls >= (from ? std::atoi(from) : 1)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return GetWindowsDirectoryW(buffer, size);
}
