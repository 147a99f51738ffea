// Turning the 8-bit back buffer into the 32-bit pixels of a screen: a
// rectangle of buffer indices through a 256-entry table of pixel values,
// each index shown as a scale x scale block (the whole-pixel scale of the
// display layout). Every front end that shows the scene on a 32-bit
// surface (the web page's canvas, the hack's X image) puts it this way.
#pragma once

#include <cstdint>

#include "dibra/surface_view.h"
#include "scene/display_layout.h"

// A 32-bit target: width x height pixels, rows `stride` pixels apart.
struct PixelTarget {
  uint32_t* pixels;
  int stride;
  int width;
  int height;
};

// Puts buffer rectangle r (indices rows `indexStride` bytes apart) where it
// shows: at (x + r.left * scale, y + r.top * scale), scale times its size,
// cut to the target. Returns the target rectangle written (empty when the
// rectangle lies outside).
ScreenRect PutScaled(const uint8_t* indices, int indexStride, const SurfaceRect& r, int x, int y,
                     int scale, const uint32_t colours[256], const PixelTarget& target);
