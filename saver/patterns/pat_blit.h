// Pattern drawing: a registered pattern's run-length rows decoded straight
// into a locked 8-bit back buffer, placed by its hot spot, clipped, and
// optionally mirrored, scaled, blended through tables, meshed or waved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dibra/surface_view.h"
#include "patterns/pattern_table.h"

// Drawing options (DrawRequest::flags). Bit 0x40 and bits above 0x400 are
// ignored.
enum : uint32_t {
  PD_HFLIP = 0x0001,   // mirror left-right inside the box
  PD_HSCALE = 0x0002,  // horizontal scale (hscale / 256); ignored at 256
  PD_ROP = 0x0004,     // new = table[source * 256 + destination]
  PD_CMAP = 0x0008,    // new = table[source]
  PD_MESH = 0x000C,    // copy only where the mesh mask has a bit set
  PD_SHADOW = 0x0010,  // new = table[destination]
  PD_DOTS = 0x0020,    // horizontal magnification: one dot per source pixel
  PD_VFLIP = 0x0080,   // mirror top-bottom inside the box
  PD_VSCALE = 0x0100,  // vertical scale (vscale / 256)
  PD_HWAVE = 0x0200,   // shift rows sideways along a sine wave
  PD_VWAVE = 0x0400,   // displace rows vertically along a sine wave
};
constexpr uint32_t kPdOpMask = 0x001C;       // the pixel operation's bits
constexpr uint32_t kPdVerticalMask = 0x0700;  // the vertical mode's bits

// The vertical modes, as the bits 0x0700 combine after the set-up's
// simplifications.
enum : uint32_t {
  PD_VPLAIN = 0,                                   // one source row per row
  PD_VSCALED = PD_VSCALE,                          // shrink or magnify
  PD_VHWAVE = PD_HWAVE,                            // rows shifted sideways
  PD_VHWAVE_SCALED = PD_HWAVE | PD_VSCALE,         // ... and magnified
  PD_VVWAVE = PD_VWAVE,                            // rows displaced up and down
  PD_VVWAVE_SCALED = PD_VWAVE | PD_VSCALE,         // ... and magnified
  PD_VNONE = PD_HWAVE | PD_VWAVE,                  // draws nothing
  PD_VDOTS = PD_HWAVE | PD_VWAVE | PD_VSCALE,      // magnified, one row per source row
};

struct DrawRequest {
  uint32_t flags;
  uint32_t pattern;
  int32_t x;  // where the hot spot goes
  int32_t y;
  int32_t hscale;  // 256 = natural width; read only with PD_HSCALE
  int32_t vscale;  // 256 = natural height; read only with PD_VSCALE
  int32_t waveLength;
  int32_t waveAmplitude;
  int32_t wavePhase;
  const uint8_t* table;  // 65,536 bytes for PD_ROP, 256 for PD_CMAP / PD_SHADOW
  uint32_t meshMask;     // 8 x 4 bits, row y uses byte 3 - (y mod 4)
};

// A plain draw, as the scene asks for one: the pattern's hot spot at (x, y),
// no flags.
inline DrawRequest PatPlainRequest(int pattern, int x, int y) {
  DrawRequest r{};
  r.pattern = static_cast<uint32_t>(pattern);
  r.x = x;
  r.y = y;
  return r;
}

// One full sine period of 256 signed steps, amplitude 127.
extern const std::array<int8_t, 256> PatSine;

// What the set-up hands a row routine: produce `rows` destination rows from
// stored rows, each clipped to the visible columns [0, width).
struct RowJob {
  int64_t boxLeft;        // back-buffer column of the box's left edge
  int32_t hscale;
  const uint8_t* table;
  int32_t width;          // visible columns to produce
  int32_t rows;
  const uint8_t* src;     // first stored row to decode
  uint8_t* dst;           // first visible pixel of the first row
  ptrdiff_t dstStep;      // to the next produced row
  ptrdiff_t srcStep;      // to the next source row; 0 repeats one row
  int64_t leftClip;       // box columns cut off on the left
  int64_t rightClip;      // box columns cut off on the right
  uint32_t mesh;          // low byte: this row's mesh bits
};
using RowRoutine = void (*)(RowJob& job);

// Indexed by the low six flag bits; 30 distinct routines.
extern const std::array<RowRoutine, 64> PatRowRoutines;

// Draws into an already locked back buffer; writes only inside the view's
// clip rectangle. Unregistered patterns, empty or missed boxes, scales of 0
// or less, a horizontal wave of length 0 with an amplitude, a vertical wave
// of length 0 or less and vertical mode 0x600 draw nothing.
void PatBlit(const SurfaceView& view, const DrawRequest& request);

// PatBlit of a plain draw (PatPlainRequest) without building the request:
// the frame painter's every draw.
void PatBlitPlain(const SurfaceView& view, int pattern, int x, int y);

// PatBox of a plain draw (PatPlainRequest), inline: the frame painter
// places every draw of every frame.
inline bool PatPlainBox(int pattern, int x, int y, SurfaceRect* box) {
  if (static_cast<unsigned>(pattern) >= static_cast<unsigned>(kPatMax)) return false;
  const PatternRecord& pat = PatTable[pattern];
  if (!pat.paletteBlock || !pat.pixels || pat.width <= 0 || pat.visibleHeight <= 0) return false;
  // 64-bit sums kept inside the 32-bit range, as PatBox keeps them.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  const int64_t left = static_cast<int64_t>(x) - pat.hotX, top = static_cast<int64_t>(y) - pat.hotY;
  *box = SurfaceRect{clamp(left), clamp(top), clamp(left + pat.width), clamp(top + pat.visibleHeight)};
  return true;
}

// The rectangle the request's box covers in the buffer (before clipping):
// everything PatBlit may write lies inside it. False when the request
// draws nothing whatever the view (an unregistered number, an empty box, an
// invalid scale). A horizontal wave widens it by the wave's amplitude.
bool PatBox(const DrawRequest& request, SurfaceRect* box);
