// The palette on Windows: the system palette reset to black, and the
// library's logical palette built from a colour table with the display's
// static colours, taken into the instance and handed to the display.
#include "dibra/dibra_win32.h"

DibraLogPalette DibraLogical;

void DibraResetSystemPalette() {
  DibraLogPalette black = {};
  black.version = 0x300;
  black.count = 256;
  for (PALETTEENTRY& e : black.entries) e.peFlags = PC_NOCOLLAPSE;
  HDC screen = GetDC(nullptr);
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&black));
  if (palette) {
    HPALETTE previous = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
    SelectPalette(screen, previous, FALSE);
    DeleteObject(palette);
  }
  ReleaseDC(nullptr, screen);
}

void DibraBuildLogicalPalette(DibraColour* source, int fixStatics) {
  DibraLogical.version = 0x300;
  DibraLogical.count = 256;
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  const bool primary = DibraPrimary != nullptr;
  DibraPaletteEntry statics[2 * kDibraStatics] = {};
  if (DibraStaticCount(depth, primary)) {
    PALETTEENTRY sys[2 * kDibraStatics] = {};
    GetSystemPaletteEntries(screen, 0, kDibraStatics, sys);
    GetSystemPaletteEntries(screen, 256 - kDibraStatics, kDibraStatics, sys + kDibraStatics);
    for (int i = 0; i < 2 * kDibraStatics; ++i)
      statics[i] = DibraPaletteEntry{sys[i].peRed, sys[i].peGreen, sys[i].peBlue, sys[i].peFlags};
  }
  ReleaseDC(nullptr, screen);
  static_assert(sizeof(DibraPaletteEntry) == sizeof(PALETTEENTRY), "same layout");
  DibraBuildPalette(source, fixStatics, depth, primary, statics,
                    reinterpret_cast<DibraPaletteEntry*>(DibraLogical.entries));
}

void DibraInstallPalette(DIBRA* d, DibraColourTable table, HPALETTE* paletteOut) {
  DibraColour* source = table.colours ? table.colours : d->colours;
  const int fixStatics = table.colours ? table.fixStatics : 1;
  DibraBuildLogicalPalette(source, fixStatics);
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = DibraLogical.entries[i];
    d->colours[i] = DibraColour{e.peBlue, e.peGreen, e.peRed, 0};
  }
  if (paletteOut) *paletteOut = CreatePalette(reinterpret_cast<LOGPALETTE*>(&DibraLogical));
  if (DibraBackEndInUse->showPalette) DibraBackEndInUse->showPalette(d);
}
