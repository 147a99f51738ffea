#include "logo_windir_win32.h"

UINT LogoGetWindowsDirectory(wchar_t* buffer, UINT size) {
  return GetWindowsDirectoryW(buffer, size);
}
