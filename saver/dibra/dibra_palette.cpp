#include "dibra/dibra_palette.h"

#include <cstring>

int DibraStaticCount(int displayBitsPerPixel, bool primarySurfaceExists) {
  if (displayBitsPerPixel > 8 || primarySurfaceExists) return 0;
  return kDibraStatics;
}

void DibraBuildPalette(DibraColour* source, int fixStatics, int displayBitsPerPixel,
                       bool primarySurfaceExists, const DibraPaletteEntry* systemStatics,
                       DibraPaletteEntry* out) {
  const int s = DibraStaticCount(displayBitsPerPixel, primarySurfaceExists);
  if (s) {
    for (int i = 0; i < s; ++i) {
      out[i] = systemStatics[i];
      out[256 - s + i] = systemStatics[s + i];
    }
    for (int k = 0; k < 2 * s; ++k) {
      const int i = k < s ? k : 256 - 2 * s + k;
      if (fixStatics) {
        source[i].rgbRed = out[i].red;
        source[i].rgbGreen = out[i].green;
        source[i].rgbBlue = out[i].blue;
      }
      out[i].flags = 0;
    }
  }
  for (int i = s; i <= 255 - s; ++i)
    out[i] = DibraPaletteEntry{source[i].rgbRed, source[i].rgbGreen, source[i].rgbBlue,
                               kDibraNoCollapse};
  if (!s) return;

  // A free entry equal to one of the inner statics would collapse onto it
  // when realised: nudge its blue, by one more for every further duplicate.
  const int inner[4] = {8, 9, 246, 247};
  int counters[4] = {0, 0, 0, 0};
  for (int i = 10; i <= 245; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (std::memcmp(&source[i], &source[inner[k]], sizeof(DibraColour)) != 0) continue;
      const int n = ++counters[k];
      int blue = source[i].rgbBlue - n;
      if (blue < 0) blue = source[i].rgbBlue + n;
      out[i].blue = static_cast<uint8_t>(blue);
      if (fixStatics) source[i].rgbBlue = static_cast<uint8_t>(blue);
      break;
    }
  }
}

int DibraFirstBlack(const DibraPaletteEntry* entries) {
  for (int i = 0; i < 256; ++i)
    if (!entries[i].red && !entries[i].green && !entries[i].blue) return i;
  return 0;
}
