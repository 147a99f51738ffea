// Building the 256-entry logical palette from a source colour table and the
// system's static colours. Pure arithmetic: the platform gathers the
// display depth and the system's static entries and applies the result.
#pragma once

#include <cstdint>

#include "dibra/dibra.h"

// Layout of a Win32 PALETTEENTRY.
struct DibraPaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

constexpr uint8_t kDibraNoCollapse = 0x04;  // PC_NOCOLLAPSE
constexpr int kDibraStatics = 10;           // static colours at each end

// Static colours at each end: 10 on a display of 8 bits per pixel or fewer
// while no DirectDraw primary surface exists, else 0.
int DibraStaticCount(int displayBitsPerPixel, bool primarySurfaceExists);

// Fills out[256]. systemStatics holds the system palette's entries 0-9
// followed by 246-255 (read only when there are statics). With fixStatics
// the statics' colours, and the blue adjustments of free entries that equal
// one of the inner statics (8, 9, 246, 247), are written back into source.
void DibraBuildPalette(DibraColour* source, int fixStatics, int displayBitsPerPixel,
                       bool primarySurfaceExists, const DibraPaletteEntry* systemStatics,
                       DibraPaletteEntry* out);

// Index of the first entry whose red, green and blue are 0; 0 when none.
int DibraFirstBlack(const DibraPaletteEntry* entries);
