// What the page's canvas must show after frame n: the scene started afresh
// at the canvas's scene size, every frame cleared and drawn whole in the
// scene's literal order, frame n's pixels as k x k blocks through the
// colour table, and black (colour 0) wherever no scene pixel shows. Drawn
// without the display frame, its dirty rectangles or the page's
// conversion, which it checks.
#pragma once

#include <cstdint>
#include <vector>

#include "dibra/surface_view.h"
#include "patterns/pat_blit.h"
#include "scene/display_layout.h"
#include "scene/scene.h"

// RGBA bytes (R, G, B, 255) of a width x height canvas.
inline std::vector<uint8_t> ReferenceCanvas(int width, int height, int dpi, int objects, int frames,
                                            const uint8_t* colourTable) {
  const int k = WholePixelScale(dpi);
  const int w = width / k, h = height / k;
  std::vector<uint8_t> scene(static_cast<size_t>(w) * h, 0);
  const SurfaceView view{w, h, scene.data(), 0, w, 0, 0, w, h};
  Scene s;
  s.ResetScene(w, h, objects, false);
  for (int f = 0; f < frames; ++f) {
    s.Update(w, h);
    SurfaceFillAll(view, 0);
    s.DrawLiteral(w, [&](int pattern, int x, int y) { PatBlit(view, PatPlainRequest(pattern, x, y)); });
  }
  std::vector<uint8_t> canvas(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool shown = x < w * k && y < h * k;
      const uint8_t* c = colourTable + 4 * (shown ? scene[static_cast<size_t>(y / k) * w + x / k] : 0);
      uint8_t* p = &canvas[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      p[3] = 255;
    }
  return canvas;
}
