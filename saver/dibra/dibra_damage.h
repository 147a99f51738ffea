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
// frame's regions.
//
// The regions are presented as at most kDibraMaxRects rectangles: when
// there are more, neighbours (in the order of a curve through the regions'
// centres) are merged: of all neighbouring pairs, those whose unions add
// the fewest pixels. What is repainted takes only the cheap ones of those
// joins (so up to kDibraMaxRepaint rectangles): on a large screen the joins
// that bring the regions down to a few dozen span empty screen far apart,
// and every pixel they take in would be cleared and drawn again, out in
// memory the cache no longer holds. Each presented rectangle covers the
// repainted ones it was made of. Repaint clears each of its rectangles and
// draws into it, cut to it, every draw of the frame that reaches into it,
// in drawing order: each rectangle then holds what a full clear-and-draw
// would leave there, and so does the whole buffer (where rectangles
// overlap, a pixel is drawn by each of them, always in drawing order, and
// still ends as the last draw that covers it leaves it). Pixels outside the
// rectangles are not touched.
#pragma once

#include <cstdint>

#include "dibra/surface_view.h"

constexpr int kDibraMaxDraws = 512;  // draws a frame may record; more: whole
constexpr int kDibraMaxRects = 64;   // rectangles presented per frame at most
constexpr int kDibraMaxRepaint = 128;  // rectangles repainted per frame at most
// Merging two rectangles is worth it while their union adds no more than
// this many pixels to their two areas: one more transfer costs about as
// much as copying that many pixels more (measured under Wine, see the
// README's make bench).
constexpr int64_t kDibraMergeSlack = 256;
// A join made for presenting is made for repainting too while it adds no
// more than this many pixels: clearing and drawing them again costs about
// as much as drawing across one more rectangle (measured with make bench:
// at 1024x768 the frame then repaints as it presents, at 3840x2160 it
// repaints 44,000 pixels a frame instead of 100,000).
constexpr int64_t kDibraRepaintSlack = 1024;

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
  void Drawn(uint32_t pattern, int32_t x, int32_t y, SurfaceRect box) {
    box.left = box.left > view_.clipLeft ? box.left : view_.clipLeft;
    box.top = box.top > view_.clipTop ? box.top : view_.clipTop;
    box.right = box.right < view_.clipRight ? box.right : view_.clipRight;
    box.bottom = box.bottom < view_.clipBottom ? box.bottom : view_.clipBottom;
    if (box.right <= box.left || box.bottom <= box.top) return;  // writes nothing
    int& n = drawCount_[current_];
    if (n == kDibraMaxDraws) {
      overflow_[current_] = true;
      return;
    }
    draws_[current_][n++] = DibraDraw{pattern, x, y, box};
  }
  // Ends the recording: works out the regions and what to present.
  void EndFrame();

  // Whether the frame must be drawn and presented whole (then the caller
  // clears the view and draws everything: beyond kDibraMaxDraws not every
  // draw was recorded); else Repaint() and Rects(). The presented
  // rectangles cover the repainted ones.
  bool Whole() const { return presentWhole_; }
  const SurfaceRect* Rects() const { return rects_; }
  int RectCount() const { return rectCount_; }
  // Draws recorded in the frame that has ended, in drawing order.
  int DrawCount() const { return drawCount_[current_]; }
  const DibraDraw* Draws() const { return draws_[current_]; }
  // Where the frame changed: the rectangles cover all of it (a pixel of a
  // rectangle outside the regions is repainted with the value it had).
  // Finer than the rectangles: for a presenter that takes many rectangles
  // at once.
  static constexpr int kMaxRegions = 2 * kDibraMaxDraws;
  const SurfaceRect* Regions() const { return regions_; }
  int RegionCount() const { return regionCount_; }
  // What Repaint() clears and draws again: between the regions and the
  // presented rectangles.
  const SurfaceRect* RepaintRects() const { return repaint_; }
  int RepaintCount() const { return repaintCount_; }

  // For a frame that is not whole: fills the rectangles with the background
  // and calls blit(draw, part) for each recorded draw that reaches into a
  // rectangle, part being the view cut to that rectangle; a rectangle sees
  // its draws in drawing order. blit must write only inside part's clip
  // rectangle and the draw's box.
  template <class Blit>
  void Repaint(uint8_t background, Blit&& blit) const;

 private:
  // A 16 x 16 grid over the view's clip rectangle, its cells a power of two
  // in size: it orders the regions; and its columns and rows (bands) each
  // hold the set of rectangles that reach into them, so that a draw finds
  // the rectangles it may meet in the bands its box spans.
  static constexpr int kGrid = 16;
  static constexpr int kCells = kGrid * kGrid;
  static constexpr int kSetWords = kDibraMaxRepaint / 64;
  static_assert(kDibraMaxRepaint % 64 == 0 && kDibraMaxRects <= kDibraMaxRepaint,
                "a band's set of rectangles is whole words");

  // A box that changed; an old box and the new box of the draw that took
  // its place.
  void Changed(const SurfaceRect& box);
  void Replaced(const SurfaceRect& old, const SurfaceRect& now);
  void MergeRegions();
  // Joins neighbours of the n boxes (with their areas) until at most limit
  // are left, into out; returns how many.
  int MergeNeighbours(const SurfaceRect* in, const int64_t* areas, int n, int limit, SurfaceRect* out);
  // Marks in joins_ the given number of the cheapest joins of neighbours
  // among n boxes, and in added_ what each join adds.
  void PickJoins(const SurfaceRect* in, const int64_t* areas, int n, int joins);
  // The boxes with the marked joins made that add at most `most` pixels,
  // into out (which may be in); returns how many.
  int Join(const SurfaceRect* in, int n, int64_t most, SurfaceRect* out) const;
  void FillBands();
  // The band of a column, of a row (inside the view).
  int ColumnOf(int32_t x) const { return (x - view_.clipLeft) >> colShift_; }
  int RowOf(int32_t y) const { return (y - view_.clipTop) >> rowShift_; }
  // Fills every repainted rectangle with the background.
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
  SurfaceRect regions_[kMaxRegions];
  int regionCount_ = 0;
  uint64_t keys_[kMaxRegions];         // sort keys that end in a place
  SurfaceRect scratch_[kMaxRegions];   // regions being merged
  int64_t areas_[kMaxRegions];         // their areas, then those of the boxes being joined
  uint8_t cells_[kMaxRegions];         // the grid cell of each region
  bool joins_[kMaxRegions];            // box k joins k + 1
  int64_t added_[kMaxRegions];         // the pixels that join adds
  SurfaceRect repaint_[kDibraMaxRepaint];
  int repaintCount_ = 0;
  SurfaceRect rects_[kDibraMaxRects];
  int rectCount_ = 0;
  // Bit k of word w: repainted rectangle 64 w + k reaches into the band.
  uint64_t columns_[kGrid][kSetWords] = {};
  uint64_t rows_[kGrid][kSetWords] = {};
};

// Draw by draw, in drawing order, into each rectangle its box meets: the
// rectangles it may meet are those in both a column band and a row band
// that the box spans.
template <class Blit>
void DibraDamage::Repaint(uint8_t background, Blit&& blit) const {
  if (presentWhole_ || repaintCount_ == 0) return;  // the bands are filled only for rectangles
  Clear(background);
  const DibraDraw* const draws = draws_[current_];
  const int n = drawCount_[current_];
  const int words = (repaintCount_ + 63) / 64;
  SurfaceView part = view_;
  for (int i = 0; i < n; ++i) {
    const SurfaceRect& box = draws[i].box;
    const int left = ColumnOf(box.left), right = ColumnOf(box.right - 1);
    const int top = RowOf(box.top), bottom = RowOf(box.bottom - 1);
    for (int w = 0; w < words; ++w) {
      uint64_t across = columns_[left][w], down = rows_[top][w];
      // Most draws are small and lie in one band each way.
      if (right != left || bottom != top) {
        for (int c = left + 1; c <= right; ++c) across |= columns_[c][w];
        for (int r = top + 1; r <= bottom; ++r) down |= rows_[r][w];
      }
      for (uint64_t set = across & down; set; set &= set - 1) {
        const SurfaceRect& rect = repaint_[64 * w + __builtin_ctzll(set)];
        // Without branches: whether a candidate meets the box is a toss-up.
        if (!((box.left < rect.right) & (rect.left < box.right) & (box.top < rect.bottom) & (rect.top < box.bottom)))
          continue;
        part.clipLeft = rect.left;
        part.clipTop = rect.top;
        part.clipRight = rect.right;
        part.clipBottom = rect.bottom;
        blit(draws[i], part);
      }
    }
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
// the number of groups. Rectangles shown k times their size take
// kDibraGroupSlack / (k * k) as slack: the slack is the screen's pixels.
int DibraPresentGroups(SurfaceRect* rects, int count, int* ends, int64_t slack = kDibraGroupSlack);
