// The hack's picture: the scene drawn into an 8-bit buffer of our own
// through the portable pattern drawing, and the colour table that maps its
// indices to the pixels of a TrueColor visual. Portable: the X11 shell
// hands the result to the server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dibra/surface_view.h"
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
  // Makes the buffer width x height (both at least 1) and resets the scene
  // to that size, as the saver does at set-up. The random generator goes
  // on where it was. False when the memory for the buffer cannot be had
  // (then the picture is empty until a Resize succeeds).
  bool Resize(int width, int height, int objects);
  // One frame: update the actors, clear to index 0, draw every actor.
  void Frame();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Top-down rows of Width() bytes.
  const uint8_t* Pixels() const { return pixels_.Data(); }
  const SurfaceView& View() const { return view_; }
  const Scene& GetScene() const { return scene_; }

 private:
  int width_ = 0;
  int height_ = 0;
  ZeroedBytes pixels_;
  SurfaceView view_{};
  Scene scene_;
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

// The 8-bit picture through the table into 32-bit pixels; dstStride in
// bytes.
void ConvertPicture(const uint8_t* src, int width, int height, const uint32_t table[256],
                    uint8_t* dst, int dstStride);

// Registers the shipped archive as the scene's patterns 0..26 and returns
// the colour table of pattern 0 (the palette pattern), or null when the
// archive does not register whole.
const uint8_t* RegisterSceneArt(const uint8_t* archive);
