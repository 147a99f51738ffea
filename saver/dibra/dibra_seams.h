// Test seams of the Windows back ends: the system version the back-end
// choice reads, and the loader of the system modules (GDI32, WING32.DLL,
// DDRAW.DLL). Both take effect at the next first initialisation.
#pragma once

#ifdef _WIN32
#include <windows.h>

// Returns the GetVersion value to use; null restores GetVersion.
using DibraVersionSource = DWORD (*)();
void DibraSetVersionSource(DibraVersionSource source);

// Loads a module given its full path in the system directory; null
// restores LoadLibraryW.
using DibraModuleLoader = HMODULE (*)(const wchar_t* fullPath);
void DibraSetModuleLoader(DibraModuleLoader loader);
#endif
