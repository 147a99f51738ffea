#include "web_picture.h"

#include <algorithm>
#include <cstring>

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
  for (int i = 0; i < count && rectCount_ < kWebMaxRects; ++i) {
    const SurfaceRect& r = rects[i];
    // The buffer rectangle as the canvas shows it, cut to the canvas.
    const int left = std::max(0, x + r.left * scale), top = std::max(0, y + r.top * scale);
    const int right = std::min(width_, x + r.right * scale);
    const int bottom = std::min(height_, y + r.bottom * scale);
    if (right <= left || bottom <= top) continue;
    for (int cy = top; cy < bottom; cy += scale) {
      const int by = (cy - y) / scale;
      const uint8_t* src = indices_.data() + static_cast<size_t>(by) * width_;
      uint32_t* row = rgba_.data() + static_cast<size_t>(cy) * width_;
      // One canvas row from the buffer row, each index `scale` pixels wide;
      // the block's other rows are copies of it.
      uint32_t* d = row + left;
      const int bx0 = (left - x) / scale, bx1 = (right - x + scale - 1) / scale;
      if (scale == 1) {
        for (int bx = bx0; bx < bx1; ++bx) *d++ = colours_[src[bx]];
      } else {
        for (int bx = bx0; bx < bx1; ++bx) {
          const uint32_t c = colours_[src[bx]];
          const int n = std::min(scale, right - (x + bx * scale));
          for (int j = 0; j < n; ++j) *d++ = c;
        }
      }
      const int rows = std::min(scale, bottom - cy);
      for (int k = 1; k < rows; ++k)
        std::memcpy(row + static_cast<size_t>(k) * width_ + left, row + left,
                    sizeof(uint32_t) * static_cast<size_t>(right - left));
    }
    rects_[rectCount_++] = ScreenRect{left, top, right, bottom};
  }
}
