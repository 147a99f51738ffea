#include "web_picture.h"

#include <algorithm>

#include "scene/scaled_put.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "RGBA words are written little-endian: bytes R, G, B, A"
#endif

void WebPicture::SetColours(const uint8_t* colourTable) {
  for (int i = 0; i < 256; ++i) {
    const uint8_t* q = colourTable + 4 * i;
    colours_[i] = uint32_t{q[2]} | uint32_t{q[1]} << 8 | uint32_t{q[0]} << 16 | 0xFF000000u;
  }
}

void WebPicture::Resize(int width, int height, int dpi, int objects) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  MonitorInfo screen;
  screen.rect = ScreenRect{0, 0, width_, height_};
  screen.dpi = dpi;
  screen.primary = true;
  DisplayLayout layout;
  PlanDisplays(&screen, 1, &layout);
  const MonitorPlace& place = layout.places[0];
  scale_ = place.scale;
  sceneWidth_ = place.view.Width();
  sceneHeight_ = place.view.Height();

  const size_t pixels = static_cast<size_t>(width_) * height_;
  indices_.assign(pixels, 0);
  rgba_.assign(pixels, colours_[0]);
  view_ = SurfaceView{width_, height_, indices_.data(), 0, width_, 0, 0, width_, height_};
  frame_.Reset(layout, objects, false);
  rectCount_ = 0;
}

int WebPicture::Frame() {
  rectCount_ = 0;
  if (indices_.empty()) return 0;
  frame_.Update();
  frame_.Paint(view_);
  frame_.PresentChanges(
      [this](const SurfaceRect* rects, int count, int x, int y, int scale) { Put(rects, count, x, y, scale); });
  return rectCount_;
}

int WebPicture::PutAll() {
  rectCount_ = 0;
  if (indices_.empty()) return 0;
  frame_.PresentAll(
      [this](const SurfaceRect* rects, int count, int x, int y, int scale) { Put(rects, count, x, y, scale); });
  return rectCount_;
}

void WebPicture::Put(const SurfaceRect* rects, int count, int x, int y, int scale) {
  const PixelTarget canvas{rgba_.data(), width_, width_, height_};
  for (int i = 0; i < count && rectCount_ < kWebMaxRects; ++i) {
    const ScreenRect put = PutScaled(indices_.data(), width_, rects[i], x, y, scale, colours_, canvas);
    if (!put.Empty()) rects_[rectCount_++] = put;
  }
}
