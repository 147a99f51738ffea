// Dirty rectangles: what a frame must clear and what it must present, so
// that the cost of a frame follows what moves, not the buffer's area.
//
// A frame clears the boxes of the previous frame's draws (outside them the
// buffer already holds only the background) and then draws everything
// again, so the buffer always ends as a full clear-and-draw would leave it.
// What changed on the screen lies inside the boxes of the draws that differ
// from the previous frame's: the two draw lists are matched in order (a
// common subsequence of equal draws), and a pixel covered only by matched
// draws is covered by the same draws in the same order in both frames. The
// boxes of the unmatched draws are merged into at most kDibraMaxRects
// rectangles for presentation; once the list is full, a box goes into the
// rectangle it grows least (one pass over the list, not over all pairs).
#pragma once

#include <cstdint>

#include "dibra/surface_view.h"

constexpr int kDibraMaxDraws = 512;  // draws a frame may record; more: whole
constexpr int kDibraMaxRects = 64;   // rectangles presented per frame at most
// Merging two rectangles is worth it while their union adds no more than
// this many pixels to their two areas: one more transfer costs about as
// much as copying that many pixels more (measured under Wine, see the
// README's make bench).
constexpr int64_t kDibraMergeSlack = 256;

// One recorded draw: what identifies it, and its box cut to the view.
struct DibraDraw {
  uint32_t pattern;
  int32_t x;
  int32_t y;
  SurfaceRect box;
};

class DibraDamage {
 public:
  // The next frame clears and presents the whole buffer: the first frame,
  // and after a size, mode or palette change, or a reactivation.
  void Invalidate() { whole_ = true; }

  // Starts a frame in a locked view: fills what the previous frame drew
  // with the background (everything when the whole buffer is due, or the
  // view is another one than last time).
  void BeginFrame(const SurfaceView& view, uint8_t background);
  // Records a draw whose box may reach outside the view.
  void Drawn(uint32_t pattern, int32_t x, int32_t y, SurfaceRect box);
  // Ends the frame: works out what to present.
  void EndFrame();

  // Whether the frame must present the whole buffer; else Rects().
  bool Whole() const { return presentWhole_; }
  const SurfaceRect* Rects() const { return rects_; }
  int RectCount() const { return rectCount_; }
  // Draws recorded in the frame that has ended.
  int DrawCount() const { return drawCount_[current_]; }

 private:
  // Adds a changed box to the rectangles to present.
  void Mark(SurfaceRect box);

  DibraDraw draws_[2][kDibraMaxDraws];
  int drawCount_[2] = {0, 0};
  int current_ = 0;
  bool overflow_[2] = {false, false};
  bool whole_ = true;
  bool presentWhole_ = true;
  SurfaceView view_{};
  SurfaceRect rects_[kDibraMaxRects];
  int rectCount_ = 0;
};

// The union of two rectangles, and a rectangle's area.
SurfaceRect DibraUnion(const SurfaceRect& a, const SurfaceRect& b);
int64_t DibraArea(const SurfaceRect& r);

// Presentation groups. A window system may carry a window's drawing to the
// screen as one box around everything drawn since it last did so (Wine
// does); rectangles spread over the screen then cost as much as the whole
// buffer. Presenting pushes each group of nearby rectangles on its own:
// rectangles join a group while the group's box stays within
// kDibraGroupWaste times their summed area plus kDibraGroupSlack pixels.
// Under Wine one push costs the program and the wineserver about what the
// X server spends copying a quarter of a million pixels (measured with
// scripts/run-present at 1024x768 and 3840x2160).
constexpr int64_t kDibraGroupWaste = 2;
constexpr int64_t kDibraGroupSlack = 512 * 512;
// Orders the rectangles top to bottom and writes, for each group, the index
// one past its last rectangle into ends (room for count entries); returns
// the number of groups.
int DibraPresentGroups(SurfaceRect* rects, int count, int* ends);
