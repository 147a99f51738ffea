// Stand-in of the library for portable programs and tests: the back buffer
// is plain memory laid out like a bottom-up DIB section; there is no
// display, no palette device and no full-screen mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dibra/dibra_error.h"
#include "dibra/dibra_internal.h"

int DibraFullScreenActive;

void DibraResetSystemPalette() {}

void DibraInit(DIBRA* instance) { DibraInitEx(instance, nullptr); }

void DibraInitEx(DIBRA* d, DibraWindow window) {
  if (!d) return;
  DibraInstallErrorBox();
  if (DibraRegister(d) != DibraRegistration::New) {
    if (!d->window) d->window = window;
    return;
  }
  ++DibraUseCount;
  DibraColour colours[256];
  std::memcpy(colours, d->colours, sizeof colours);
  std::memset(d, 0, sizeof *d);
  std::memcpy(d->colours, colours, sizeof colours);
  d->colours[255].rgbBlue = 0;
  d->window = window;
  d->self = d;
  d->direction = 1;
  d->zoom = 1;
}

void DibraEnd(DIBRA* d) {
  if (!DibraInitialised(d)) {
    DibraError(-8, "DibraEnd");
    return;
  }
  if (DibraUnregister(d)) {
    std::free(d->bits);
    d->bits = nullptr;
    if (--DibraUseCount <= 0) DibraUseCount = 0;
  }
  d->self = nullptr;
}

void DibraSize(DIBRA* d, int width, int height, DibraColourTable, DibraPaletteHandle* paletteOut) {
  if (!DibraInitialised(d)) {
    DibraError(-8, "DibraSize");
    return;
  }
  if (paletteOut) *paletteOut = nullptr;
  if (width <= 0 || height <= 0 || (width == d->width && height == d->height)) return;
  uint8_t* bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(DibraRowSize(width)), height));
  DibraKeepPicture(d->bits, d->width, d->height, bits, width, height);
  std::free(d->bits);
  d->bits = bits;
  d->width = width;
  d->height = height;
  d->header.biSize = sizeof(DibraBitmapHeader);
  d->header.biPlanes = 1;
  d->header.biBitCount = kDibraBitsPerPixel;
  d->header.biWidth = width;
  d->header.biHeight = height;
  DibraRecomputeRows(d);
}

int DibraPresent(DIBRA* d, DibraDC, int, int) { return DibraInitialised(d) && d->bits ? 1 : 0; }

void DibraPushPresented() {}

int DibraPresentRects(DIBRA* d, DibraDC, int, int, const DibraRect*, int) {
  return DibraInitialised(d) && d->bits ? 1 : 0;
}

int DibraPresentScaled(DIBRA* d, DibraDC, int, int, int scale, const DibraRect*, int) {
  return DibraInitialised(d) && d->bits && scale >= 1 ? 1 : 0;
}

void DibraClear(DIBRA* d, int colour) {
  if (DibraInitialised(d)) DibraFillRows(d->bits, d->width, d->height, d->pitch, static_cast<uint8_t>(colour));
}

int DibraCopyToClipboard(DIBRA*) { return 0; }

int DibraScreenMode(DIBRA* d, unsigned flags) {
  if (!DibraInitialised(d)) {
    char context[32];
    std::snprintf(context, sizeof context, "DibraScreenMode(%d)", static_cast<int>(flags & 0xFFFF));
    DibraError(-8, context);
    return 0;
  }
  if (!(flags & DIBRA_SM_QUERY)) DibraFullScreenActive = 0;
  return (flags & DIBRA_SM_FULLSCREEN) ? 0 : 1;
}

int DibraActivate(int) { return 1; }

DIBRA* DibraGetFullScreen() { return nullptr; }
