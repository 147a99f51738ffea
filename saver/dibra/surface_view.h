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

// A rectangle of a view: left and top inclusive, right and bottom exclusive.
struct SurfaceRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Fills the rectangle, cut to the view's clip rectangle, with value.
void SurfaceFill(const SurfaceView& view, SurfaceRect rect, uint8_t value);
// Fills the whole clip rectangle with value.
void SurfaceFillAll(const SurfaceView& view, uint8_t value);

struct DIBRA;

// Locks the instance's back buffer and fills the view: 1, or 0 with the view
// zeroed. Every 1 is matched by exactly one DibraEndDraw.
int DibraBeginDraw(SurfaceView* view, DIBRA* instance);
void DibraEndDraw(DIBRA* instance);
