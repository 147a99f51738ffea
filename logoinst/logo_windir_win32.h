// Where the installer asks for the Windows directory. The program links the
// system's call (logo_windir_win32.cpp); a test build links one that fails,
// to show what the installer does without it.
#pragma once

#include <windows.h>

// As GetWindowsDirectoryW: the length written, or 0 on failure.
UINT LogoGetWindowsDirectory(wchar_t* buffer, UINT size);
