// Library-wide Windows state shared by the GDI and DirectDraw halves.
#pragma once

#include <windows.h>

#include <ddraw.h>

#include "dibra/dibra_internal.h"
#include "dibra/dibra_palette.h"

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
// Recomputes the geometry of every registered instance.
void DibraRecomputeAll();
// DibraBuildPalette on the library's logical palette, with the display's
// depth and static colours read from the screen.
void DibraBuildLogicalPalette(RGBQUAD* source, int fixStatics);

// DirectDraw routines of the routine table.
int DibraDirectDrawLock(DIBRA* instance);
void DibraDirectDrawUnlock(DIBRA* instance);
int DibraDirectDrawPresent(HDC hdc, int x, int y, int w, int h, DIBRA* instance, int xs, int ys);
