// The hack's picture: the saver's display frame over one window, drawn as
// 8-bit indices into a buffer of the window's size, and the colour table
// that maps its indices to the pixels of a TrueColor visual. The scene runs
// at 1/k of the window's pixels and shows each scene pixel as a k x k
// block, k the whole-pixel scale of the screen's DPI or the one chosen.
// Portable: the X11 shell hands the result to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dibra/surface_view.h"
#include "scene/display_frame.h"
#include "scene/scene.h"

// A zeroed block of bytes of the window's size, which can be anything: a
// block too large for the memory is a failure to report, not the end of
// the program.
class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  ~ZeroedBytes() { Free(); }
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;

  // Frees the old block and makes one of size zero bytes; false (and no
  // block) when the memory cannot be had.
  bool Allocate(size_t size);
  void Free();
  uint8_t* Data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

class HackPicture {
 public:
  HackPicture();

  // Makes the buffer width x height (both at least 1), lays out one scene
  // over it at whole-pixel scale `scale` (1 to kMaxWholePixelScale) and
  // resets it from the start of its random sequence, as the saver does at
  // set-up. The next present is of the whole picture. False when the
  // memory for the buffer cannot be had (then the picture is empty until a
  // Resize succeeds).
  bool Resize(int width, int height, int scale, int objects);
  // One frame: update the scene and bring the buffer to its picture.
  void Frame();
  // The next present is of the whole picture (the window lost its pixels).
  void Invalidate() { frame_->Invalidate(); }

  // Hands what to put on the screen to put(rects, count, x, y, scale):
  // each buffer rectangle shows at (x + left * scale, y + top * scale),
  // scale times its size. The whole picture, or what changed since the
  // last present: the fine regions, which the server takes as one
  // clipped transfer.
  template <class Put>
  void PresentAll(Put&& put) {
    if (pixels_.Data()) frame_->PresentAll(put);
  }
  template <class Put>
  void PresentChanges(Put&& put) {
    if (pixels_.Data()) frame_->PresentChanges(put, DisplayFrame::Grain::kRegions);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Scale() const { return scale_; }
  // Top-down rows of Width() indices.
  const uint8_t* Pixels() const { return pixels_.Data(); }
  const Scene& GetScene() const { return frame_->scene(0); }
  const DisplayLayout& Layout() const { return layout_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
  ZeroedBytes pixels_;
  SurfaceView view_{};
  DisplayLayout layout_;
  std::unique_ptr<DisplayFrame> frame_;  // about 90 KB a scene: made once
};

// Where a TrueColor visual keeps red, green and blue in a pixel, and how
// many bits its pixels have.
struct PixelMasks {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
  int depth = 24;
};

// The pixel value of an 8-bit colour component c in the field `mask`: the
// component scaled to the field's width (top bits kept, as X does).
uint32_t ScaleToMask(uint8_t c, uint32_t mask);

// 256 pixel values from a DAR colour table (blue, green, red, reserved per
// entry). swapBytes gives them in the other byte order, for a server whose
// image byte order differs from ours.
void MapColourTable(const uint8_t* colourTable, const PixelMasks& masks, bool swapBytes,
                    uint32_t out[256]);
