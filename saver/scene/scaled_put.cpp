#include "scene/scaled_put.h"

#include <algorithm>
#include <cstring>

ScreenRect PutScaled(const uint8_t* indices, int indexStride, const SurfaceRect& r, int x, int y,
                     int scale, const uint32_t colours[256], const PixelTarget& target) {
  const int left = std::max(0, x + r.left * scale), top = std::max(0, y + r.top * scale);
  const int right = std::min(target.width, x + r.right * scale);
  const int bottom = std::min(target.height, y + r.bottom * scale);
  if (right <= left || bottom <= top) return ScreenRect{};
  const size_t stride = static_cast<size_t>(target.stride);
  for (int cy = top; cy < bottom;) {
    const int by = (cy - y) / scale;
    const uint8_t* src = indices + static_cast<size_t>(by) * indexStride;
    uint32_t* row = target.pixels + static_cast<size_t>(cy) * stride;
    // One target row from the buffer row, each index `scale` pixels wide;
    // the block's other rows are copies of it.
    uint32_t* d = row + left;
    const int bx0 = (left - x) / scale, bx1 = (right - x + scale - 1) / scale;
    if (scale == 1) {
      for (int bx = bx0; bx < bx1; ++bx) *d++ = colours[src[bx]];
    } else {
      for (int bx = bx0; bx < bx1; ++bx) {
        const uint32_t c = colours[src[bx]];
        const int from = std::max(left, x + bx * scale);
        const int to = std::min(right, x + (bx + 1) * scale);
        for (int j = from; j < to; ++j) *d++ = c;
      }
    }
    // The rest of this block's rows in the target (a block may start above
    // `top` when the rectangle is cut there).
    const int rows = std::min(y + (by + 1) * scale, bottom) - cy;
    for (int k = 1; k < rows; ++k)
      std::memcpy(row + static_cast<size_t>(k) * stride + left, row + left,
                  sizeof(uint32_t) * static_cast<size_t>(right - left));
    cy += rows;
  }
  return ScreenRect{left, top, right, bottom};
}
