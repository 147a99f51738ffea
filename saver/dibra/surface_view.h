// The locked back buffer as a drawing routine sees it. Pixel (x, y), y from
// the top, is the byte at bits + topRowOffset + y * rowStep + x; drawing
// stays inside the clip rectangle, whose right and bottom edges are
// exclusive.
#pragma once

#include <cstdint>

struct SurfaceView {
  int32_t width;
  int32_t height;
  uint8_t* bits;
  int32_t topRowOffset;
  int32_t rowStep;  // signed: negative for bottom-up buffers
  int32_t clipLeft;
  int32_t clipTop;
  int32_t clipRight;
  int32_t clipBottom;
};

struct DIBRA;

// Locks the instance's back buffer and fills the view: 1, or 0 with the view
// zeroed. Every 1 is matched by exactly one DibraEndDraw.
int DibraBeginDraw(SurfaceView* view, DIBRA* instance);
void DibraEndDraw(DIBRA* instance);
