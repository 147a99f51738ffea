// A deliberately simple pattern drawer for differential tests: the pattern
// as a plain bitmap with a transparency mask, every destination pixel
// computed by direct formulas from the drawing rules.
#pragma once

#include <cstdint>
#include <vector>

#include "patterns/pat_blit.h"

struct RefPattern {
  int width = 0;
  int storedHeight = 0;
  int visibleHeight = 0;
  int topOffset = 0;
  int hotX = 0, hotY = 0;
  std::vector<uint8_t> pixels;  // top-down, width bytes per row
  std::vector<uint8_t> opaque;  // 1 where the pixel is drawn
};

// Draws like PatBlit; a null pattern stands for an unregistered number.
// Returns false if the rules asked for a source row outside the stored
// image in a mode where that must not happen.
bool RefBlit(const SurfaceView& view, const RefPattern* pattern, const DrawRequest& request);
