// Library-wide Windows state shared by the GDI and DirectDraw halves.
#pragma once

#include <windows.h>

#include <ddraw.h>

#include "dibra/dibra_internal.h"
#include "dibra/dibra_palette.h"

// The portable header's handles and records are the Win32 ones.
static_assert(sizeof(DibraBitmapHeader) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER layout");
static_assert(sizeof(DibraColour) == sizeof(RGBQUAD), "RGBQUAD layout");
static_assert(sizeof(DibraRect) == sizeof(RECT), "RECT layout");

// What a back end makes for one instance.
struct DibraPlatform {
  HGDIOBJ oldBitmap;              // selected back into memoryDC at release
  HDC memoryDC;                   // WinG DC or section DC; null for Dib and DirectDraw
  IDirectDrawSurface* surface;    // full screen only
  IDirectDrawPalette* ddPalette;  // full screen only
  uint8_t* sectionBits;
  HDC sectionDC;                  // survives full screen, holding a copy of the picture
};

inline RECT* AsRect(DibraRect* r) { return reinterpret_cast<RECT*>(r); }

struct DibraLogPalette {
  WORD version;
  WORD count;
  PALETTEENTRY entries[256];
};

extern DibraLogPalette DibraLogical;
extern IDirectDraw* DibraDirectDraw;
extern IDirectDrawSurface* DibraPrimary;
extern DIBRA* DibraOwner;
extern DDSURFACEDESC DibraLockDesc;

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
extern DirectDrawCreateFn DibraDirectDrawCreate;

// Sets the routine table for the current kind.
void DibraInstallRoutines();
// Recomputes the geometry of one instance, and of every registered one.
void DibraRecompute(DIBRA* instance);
void DibraRecomputeAll();
// DibraBuildPalette on the library's logical palette, with the display's
// depth and static colours read from the screen.
void DibraBuildLogicalPalette(DibraColour* source, int fixStatics);

// DirectDraw routines of the routine table.
int DibraDirectDrawLock(DIBRA* instance);
void DibraDirectDrawUnlock(DIBRA* instance);
int DibraDirectDrawPresent(HDC hdc, int x, int y, int w, int h, DIBRA* instance, int xs, int ys);
