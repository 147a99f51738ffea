#include "hack_picture.h"

#include <cstdlib>

#include "scene/scene_constants.h"

bool ZeroedBytes::Allocate(size_t size) {
  Free();
  // calloc: the memory comes zeroed from the system, untouched until used.
  data_ = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  return data_ != nullptr;
}

void ZeroedBytes::Free() {
  std::free(data_);
  data_ = nullptr;
}

HackPicture::HackPicture() : frame_(std::make_unique<DisplayFrame>()) {}

bool HackPicture::Resize(int width, int height, int scale, int objects) {
  width_ = width < 1 ? 1 : width;
  height_ = height < 1 ? 1 : height;
  if (!pixels_.Allocate(static_cast<size_t>(width_) * height_)) {
    view_ = SurfaceView{};
    return false;
  }
  view_ = SurfaceView{width_, height_, pixels_.Data(), 0, width_, 0, 0, width_, height_};
  MonitorInfo window;
  window.rect = ScreenRect{0, 0, width_, height_};
  window.scale = scale;
  window.primary = true;
  PlanDisplays(&window, 1, &layout_);
  scale_ = layout_.places[0].scale;
  frame_->Reset(layout_, objects, false);
  return true;
}

void HackPicture::Frame() {
  if (!pixels_.Data()) return;
  frame_->Update();
  frame_->Paint(view_);
}

uint32_t ScaleToMask(uint8_t c, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  // Widen to the field by repeating the component's bits, narrow by keeping
  // its top bits: 0 stays 0 and 255 fills the field.
  uint32_t v = 0;
  int filled = 0;
  while (filled < bits) {
    v = (v << 8) | c;
    filled += 8;
  }
  v >>= (filled - bits);
  return (v << shift) & mask;
}

void MapColourTable(const uint8_t* colourTable, const PixelMasks& masks, bool swapBytes,
                    uint32_t out[256]) {
  // The pixel's bits that no colour uses (the alpha of a 32-bit visual)
  // are all set: a compositor then shows the picture opaque.
  const uint32_t pixelBits = masks.depth >= 32 ? 0xFFFFFFFFu : (1u << masks.depth) - 1;
  const uint32_t rest = pixelBits & ~(masks.red | masks.green | masks.blue);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* q = colourTable + 4 * i;
    uint32_t p = ScaleToMask(q[2], masks.red) | ScaleToMask(q[1], masks.green) |
                 ScaleToMask(q[0], masks.blue) | rest;
    if (swapBytes)
      p = (p >> 24) | ((p >> 8) & 0xFF00u) | ((p << 8) & 0xFF0000u) | (p << 24);
    out[i] = p;
  }
}
