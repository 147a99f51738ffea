// Dirty rectangles: what a frame must repaint and what it must present, so
// that the cost of a frame follows what moves, not the buffer's area.
//
// A frame first records its draws (pattern, place and box) without drawing.
// What changed on the screen lies inside the boxes of the draws that differ
// from the previous frame's: the two draw lists are matched in order (a
// common subsequence of equal draws), and a pixel covered only by matched
// draws is covered by the same draws in the same order in both frames, so
// it keeps its value. The boxes of the unmatched draws, an old box and its
// new one joined where they lie close, and then nearby boxes joined, are the
// frame's regions. Repaint clears each region and draws into it, cut to it,
// every draw of the frame that reaches into it, in drawing order: each
// region then holds what a full clear-and-draw would leave there, and so
// does the whole buffer. Pixels outside the regions are not touched at all.
//
// The regions are presented as at most kDibraMaxRects rectangles: when
// there are more, neighbours (in the order of a curve through the regions'
// centres) are merged: of all neighbouring pairs, those whose unions add
// the fewest pixels.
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
  // The next frame repaints and presents the whole buffer: the first frame,
  // and after a size, mode or palette change, or a reactivation.
  void Invalidate() { whole_ = true; }

  // Starts recording a frame for a locked view; the view is not touched.
  // Another view than last time makes the frame whole.
  void BeginFrame(const SurfaceView& view);
  // Records a draw whose box (every pixel it may write) may reach outside
  // the view.
  void Drawn(uint32_t pattern, int32_t x, int32_t y, SurfaceRect box);
  // Ends the recording: works out the regions and what to present.
  void EndFrame();

  // Whether the frame must be drawn and presented whole (then the caller
  // clears the view and draws everything: beyond kDibraMaxDraws not every
  // draw was recorded); else Repaint() and Rects().
  bool Whole() const { return presentWhole_; }
  const SurfaceRect* Rects() const { return rects_; }
  int RectCount() const { return rectCount_; }
  // Draws recorded in the frame that has ended, in drawing order.
  int DrawCount() const { return drawCount_[current_]; }
  const DibraDraw* Draws() const { return draws_[current_]; }
  // What Repaint() repaints; the rectangles cover all of it. Finer than
  // the rectangles: for a presenter that takes many rectangles at once.
  static constexpr int kMaxRegions = 2 * kDibraMaxDraws;
  const SurfaceRect* Regions() const { return regions_; }
  int RegionCount() const { return regionCount_; }

  // For a frame that is not whole: fills the regions with the background
  // and calls blit(draw, part) for each recorded draw that reaches into one,
  // in drawing order, part being the view cut to the region. blit must
  // write only inside part's clip rectangle and the draw's box.
  template <class Blit>
  void Repaint(uint8_t background, Blit&& blit) const;

 private:
  // A 16 x 16 grid over the view's clip rectangle, its cells a power of two
  // in size: it orders the regions, and lists cell by cell, in drawing
  // order, the draws whose boxes reach into each cell.
  static constexpr int kGrid = 16;
  static constexpr int kCells = kGrid * kGrid;
  static constexpr int kListed = 4096;  // cell entries; beyond: no lists
  static constexpr int kWords = kDibraMaxDraws / 64;

  // A box that changed; an old box and the new box of the draw that took
  // its place.
  void Changed(const SurfaceRect& box);
  void Replaced(const SurfaceRect& old, const SurfaceRect& now);
  void MergeRegions();
  void MergeRects();
  void ListDraws();
  // The draws whose boxes meet the region, in drawing order, into out;
  // returns how many.
  int Reaching(const SurfaceRect& region, uint16_t* out) const;
  // Fills every region with the background.
  void Clear(uint8_t background) const;

  DibraDraw draws_[2][kDibraMaxDraws];
  int drawCount_[2] = {0, 0};
  int current_ = 0;
  bool overflow_[2] = {false, false};
  bool whole_ = true;
  bool presentWhole_ = true;
  SurfaceView view_{};
  int rowShift_ = 0;  // a cell is 1 << shift rows (columns) from the clip edge
  int colShift_ = 0;
  bool listed_ = false;              // whether the lists below hold this frame's draws
  uint16_t cellStart_[kCells + 1];   // cell c lists list_[cellStart_[c] .. cellStart_[c + 1])
  uint16_t list_[kListed];
  SurfaceRect regions_[kMaxRegions];
  int regionCount_ = 0;
  uint64_t keys_[2 * kDibraMaxDraws];         // sort keys that end in a place
  SurfaceRect scratch_[2 * kDibraMaxDraws];  // regions being merged
  uint8_t cells_[2 * kDibraMaxDraws];         // the grid cell of each region
  bool joins_[2 * kDibraMaxDraws];            // region k joins k + 1
  SurfaceRect rects_[kDibraMaxRects];
  int rectCount_ = 0;
};

template <class Blit>
void DibraDamage::Repaint(uint8_t background, Blit&& blit) const {
  if (presentWhole_) return;
  const DibraDraw* draws = draws_[current_];
  uint16_t reaching[kDibraMaxDraws];
  Clear(background);
  for (int r = 0; r < regionCount_; ++r) {
    const SurfaceRect& region = regions_[r];
    SurfaceView part = view_;
    part.clipLeft = region.left;
    part.clipTop = region.top;
    part.clipRight = region.right;
    part.clipBottom = region.bottom;
    const int n = Reaching(region, reaching);
    for (int i = 0; i < n; ++i) blit(draws[reaching[i]], part);
  }
}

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
