// The four things the window framework asks of the Dibra graphics library,
// gathered in one shell file (frame_dibra_win32.cpp) so that the framework
// itself depends on no more than these declarations.
#pragma once

#include <windows.h>

// Tells the library that the application was (de)activated.
int FrameDibraActivate(int active);

// Nonzero while an instance holds (or is entering) the full-screen mode: the
// window code then leaves its GDI palette alone.
int FrameDibraFullScreenActive();

// The window of the instance that holds the full-screen mode, or null.
HWND FrameDibraFullScreenWindow();

// Copies the full-screen instance's picture to the clipboard, which the
// caller has opened. 1 when the clipboard took it.
int FrameDibraCopyFullScreen();
