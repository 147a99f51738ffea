// The page's picture: the saver's display frame over one canvas of
// width x height device pixels, drawn as 8-bit indices and turned into the
// canvas's RGBA pixels only where a frame changed something. A screen of
// `dpi` (96 times the browser's device pixel ratio) shows every scene pixel
// as a k x k block of device pixels, k the whole-pixel scale of that dpi;
// what k leaves over at the right and bottom stays black.
#pragma once

#include <cstdint>
#include <vector>

#include "dibra/surface_view.h"
#include "scene/display_frame.h"
#include "scene/display_layout.h"

// Rectangles of canvas pixels one frame may hand out: a scene's merged
// rectangles, or its whole view and every gap of the layout.
constexpr int kWebMaxRects = kDibraMaxRects + kMaxLayoutGaps + 1;

class WebPicture {
 public:
  WebPicture() = default;
  WebPicture(const WebPicture&) = delete;
  WebPicture& operator=(const WebPicture&) = delete;

  // The 256 colours of the art (blue, green, red, reserved each), as the
  // canvas's opaque RGBA. Takes effect for pixels converted from now on.
  void SetColours(const uint8_t* colourTable);

  // A canvas of width x height device pixels (each at least 1) on a screen
  // of `dpi`: lays out the one scene, resets it with `objects` items from
  // the start of its random sequence, and makes the next frame put the
  // whole canvas.
  void Resize(int width, int height, int dpi, int objects);

  // One frame of the scene: update, draw what changed into the 8-bit
  // buffer, turn the changed rectangles into RGBA. Returns their number;
  // Rects() lists them in canvas pixels.
  int Frame();
  // The whole canvas again as one rectangle (after the canvas lost its
  // pixels, say); the scene does not move.
  int PutAll();

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Scale() const { return scale_; }
  // The scene's own size, in scene pixels.
  int SceneWidth() const { return sceneWidth_; }
  int SceneHeight() const { return sceneHeight_; }
  // Top-down rows of Width() RGBA pixels (bytes R, G, B, A).
  const uint8_t* Rgba() const { return reinterpret_cast<const uint8_t*>(rgba_.data()); }
  // The 8-bit scene buffer: top-down rows of Width() indices.
  const uint8_t* Indices() const { return indices_.data(); }
  const ScreenRect* Rects() const { return rects_; }
  int RectCount() const { return rectCount_; }

 private:
  // Converts buffer rectangles shown at (x, y) with `scale` into RGBA and
  // lists them in canvas pixels.
  void Put(const SurfaceRect* rects, int count, int x, int y, int scale);

  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
  int sceneWidth_ = 0;
  int sceneHeight_ = 0;
  uint32_t colours_[256] = {};
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> rgba_;
  SurfaceView view_{};
  DisplayFrame frame_;
  ScreenRect rects_[kWebMaxRects];
  int rectCount_ = 0;
};
