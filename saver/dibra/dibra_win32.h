// Library-wide Windows state shared by the back ends, and the routine table
// each back end fills: dibra_dib_win32.cpp (plain DIB), dibra_wing_win32.cpp
// (WinG), dibra_section_win32.cpp (DIB section) and
// dibra_fullscreen_win32.cpp (DirectDraw, while an instance holds full
// screen). dibra_win32.cpp chooses one and calls it; nothing else asks
// which kind is in use.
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

// The instance's header and colours: a BITMAPINFO for every DIB call.
inline BITMAPINFO* AsInfo(DIBRA* d) { return reinterpret_cast<BITMAPINFO*>(d); }

// One way of making and showing back buffers: everything the library does
// that differs by back end.
struct DibraBackEndTable {
  DibraBackEnd kind;
  DibraRoutines draw;  // lock, unlock and present, called by the portable core too
  // Makes the instance's first buffer at its size (header included); the
  // bits stay null when it cannot be made.
  void (*create)(DIBRA* instance);
  // Gives the buffer that exists the instance's new size (the header is
  // already set); on failure the buffer is released.
  void (*resize)(DIBRA* instance, int oldWidth, int oldHeight);
  // Frees the buffer; the bits are null afterwards.
  void (*release)(DIBRA* instance);
  // Sets the instance's geometry (and the DC it is shown from) after its
  // buffer or the back end changed.
  void (*recompute)(DIBRA* instance);
  // Shows source rectangle (xs, ys, w, h) stretched to (x, y, dw, dh); null
  // where the buffer cannot be shown scaled.
  BOOL (*stretch)(HDC dc, int x, int y, int dw, int dh, DIBRA* instance, int xs, int ys, int w,
                  int h);
  // Hands the library's logical palette to the display; null where the
  // window's GDI palette does that.
  void (*showPalette)(DIBRA* instance);
  // DibraSize makes the buffer again even at an unchanged size.
  bool remakesAtSameSize;
};

extern const DibraBackEndTable DibraDibBackEnd;
extern const DibraBackEndTable DibraWinGBackEnd;
extern const DibraBackEndTable DibraSectionBackEnd;
extern const DibraBackEndTable DibraDirectDrawBackEnd;

// The back end in use, and the one switch to another: sets it, the kind
// DibraGetBackEnd reports and the core's lock, unlock and present.
extern const DibraBackEndTable* DibraBackEndInUse;
void DibraUseBackEnd(const DibraBackEndTable& backEnd);

// The system modules the back ends need, loaded from the system directory
// only (through the test seam's loader when one is set); each Load returns
// whether its back end can be used, each Unload forgets what it loaded.
HMODULE DibraLoadSystemModule(const wchar_t* name);
// Frees a module loaded so, if any, and forgets it.
void DibraFreeSystemModule(HMODULE* module);
template <typename Fn>
Fn DibraResolve(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
bool DibraLoadWinG();
void DibraUnloadWinG();
bool DibraLoadSection();
void DibraUnloadSection();
bool DibraLoadDirectDraw();
void DibraUnloadDirectDraw();

// Frees a buffer held in a memory DC (a WinG bitmap or a DIB section), if
// any; the bits are null afterwards.
void DibraReleaseMemoryDC(DIBRA* instance);
// The plain 8-bit bottom-up header for the instance's size.
void DibraPlainHeader(DIBRA* instance);
// Width and height of the header from the instance's size and direction.
void DibraSizeHeader(DIBRA* instance);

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

// Recomputes the geometry of every registered instance.
void DibraRecomputeAll();
// DibraBuildPalette on the library's logical palette, with the display's
// depth and static colours read from the screen.
void DibraBuildLogicalPalette(DibraColour* source, int fixStatics);
// The palette step of DibraSize: builds the logical palette from the table
// (or the instance's own colours), takes it into the instance and, when
// asked, hands out a GDI palette of it.
void DibraInstallPalette(DIBRA* instance, DibraColourTable table, HPALETTE* paletteOut);
