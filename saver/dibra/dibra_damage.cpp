#include "dibra/dibra_damage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// How far ahead the draw lists are searched to match a draw that appeared
// or went (a flake born or gone shifts the rest of the list by one).
constexpr int kLookAhead = 8;
// How many of the following regions (along the Z curve) a region may take
// in.
constexpr int kMergeWindow = 4;
// Marks a region that an earlier one took in.
constexpr int32_t kJoined = INT32_MIN;
// Up to this many joins the cheapest are picked by insertion.
constexpr int kFewJoins = 16;
// Bits of a join's key that hold its place.
constexpr int kJoinBits = 11;
static_assert(2 * kDibraMaxDraws <= (1 << kJoinBits), "a join's place fits its bits");

// Tested without branches: most draws of a frame are equal to last frame's
// or differ in an unforeseeable field.
bool Same(const DibraDraw& a, const DibraDraw& b) {
  return ((a.pattern ^ b.pattern) | static_cast<uint32_t>(a.x ^ b.x) | static_cast<uint32_t>(a.y ^ b.y)) == 0;
}

bool Empty(const SurfaceRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The smallest cell size, as a power of two, that cuts span into at most
// `cells` cells.
int CellShift(int span, int cells) {
  int shift = 0;
  while (span > (cells << shift)) ++shift;
  return shift;
}

// The bits of a 4-bit value spread to the even bits of the result: a Z
// curve key is Spread(x) | Spread(y) << 1.
constexpr uint8_t kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                 0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
uint32_t Spread(uint32_t v) { return kSpread[v & 0xF]; }

int64_t Area(const SurfaceRect& r) { return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top); }

// Whether joining two boxes (not empty) into one rectangle costs fewer
// pixels than a transfer more.
inline bool WorthMerging(const SurfaceRect& a, const SurfaceRect& b) {
  const int64_t w = std::max(a.right, b.right) - std::min(a.left, b.left);
  const int64_t h = std::max(a.bottom, b.bottom) - std::min(a.top, b.top);
  return w * h <= Area(a) + Area(b) + kDibraMergeSlack;
}

// The same pattern drawn again where it was, or close enough that one
// region around both is worth it: taken as the same thing, moved or not.
inline bool Near(const DibraDraw& a, const DibraDraw& b) {
  return a.pattern == b.pattern && WorthMerging(a.box, b.box);
}

bool SameView(const SurfaceView& a, const SurfaceView& b) {
  return a.bits == b.bits && a.width == b.width && a.height == b.height && a.rowStep == b.rowStep &&
         a.topRowOffset == b.topRowOffset && a.clipLeft == b.clipLeft && a.clipTop == b.clipTop &&
         a.clipRight == b.clipRight && a.clipBottom == b.clipBottom;
}

}  // namespace

SurfaceRect DibraUnion(const SurfaceRect& a, const SurfaceRect& b) {
  return SurfaceRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

int64_t DibraArea(const SurfaceRect& r) {
  return Empty(r) ? 0 : static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}


void DibraDamage::BeginFrame(const SurfaceView& view) {
  current_ ^= 1;
  drawCount_[current_] = 0;
  overflow_[current_] = false;
  if (!SameView(view, view_)) {
    whole_ = true;
    view_ = view;
    rowShift_ = CellShift(view.clipBottom - view.clipTop, kGrid);
    colShift_ = CellShift(view.clipRight - view.clipLeft, kGrid);
  }
}

void DibraDamage::EndFrame() {
  const int previous = current_ ^ 1;
  rectCount_ = 0;
  repaintCount_ = 0;
  regionCount_ = 0;
  presentWhole_ = whole_ || overflow_[current_] || overflow_[previous];
  whole_ = false;
  if (presentWhole_) return;
  const DibraDraw* p = draws_[previous];
  const DibraDraw* c = draws_[current_];
  const int m = drawCount_[previous], n = drawCount_[current_];
  int i = 0, j = 0;
  while (i < m && j < n) {
    if (Same(p[i], c[j])) {
      ++i, ++j;
      continue;
    }
    // The same pattern close by: mostly the same thing moved, which is
    // taken as that without looking further.
    if (Near(p[i], c[j])) {
      Changed(DibraUnion(p[i++].box, c[j++].box));
      continue;
    }
    // The nearest resynchronisation within the look-ahead: a draw that
    // went (found later in the new list) or one that came (found later in
    // the old one). Things that move every frame (flakes) never come back
    // equal, so the match looks for the same pattern close by, as above:
    // else one flake born or gone would pair every later flake with its
    // neighbour's old place. Anything not matched counts as changed.
    int skipNew = 0, skipOld = 0;
    for (int k = 1; k <= kLookAhead && !skipNew && !skipOld; ++k) {
      if (j + k < n && Near(p[i], c[j + k])) skipNew = k;
      else if (i + k < m && Near(p[i + k], c[j])) skipOld = k;
    }
    if (skipNew) {
      while (skipNew--) Changed(c[j++].box);
    } else if (skipOld) {
      while (skipOld--) Changed(p[i++].box);
    } else {
      Replaced(p[i++].box, c[j++].box);
    }
  }
  while (i < m) Changed(p[i++].box);
  while (j < n) Changed(c[j++].box);
  if (regionCount_ == 0) return;
  MergeRegions();
  int count = MergeNeighbours(regions_, areas_, regionCount_, kDibraMaxRepaint, repaint_);
  if (count > kDibraMaxRects) {
    for (int k = 0; k < count; ++k) areas_[k] = Area(repaint_[k]);
    PickJoins(repaint_, areas_, count, count - kDibraMaxRects);
    rectCount_ = Join(repaint_, count, INT64_MAX, rects_);
    // What is repainted keeps apart what only a costly join brings
    // together.
    count = Join(repaint_, count, kDibraRepaintSlack, repaint_);
  } else {
    std::copy(repaint_, repaint_ + count, rects_);
    rectCount_ = count;
  }
  repaintCount_ = count;
  FillBands();
}

void DibraDamage::Changed(const SurfaceRect& box) { regions_[regionCount_++] = box; }

// Mostly the same thing moved a little: one region around both boxes.
void DibraDamage::Replaced(const SurfaceRect& old, const SurfaceRect& now) {
  if (WorthMerging(old, now)) {
    Changed(DibraUnion(old, now));
  } else {
    Changed(old);
    Changed(now);
  }
}

// Orders the regions by the grid cell that holds their centre, cells along
// a Z curve, so that neighbours in the list are mostly
// neighbours on the screen; then joins each region with those of the next
// few that lie close enough.
void DibraDamage::MergeRegions() {
  const int n = regionCount_;
  const int rowShift = rowShift_, colShift = colShift_;
  uint16_t start[kCells + 1] = {};
  uint8_t* const cell = cells_;
  for (int i = 0; i < n; ++i) {
    const SurfaceRect& r = regions_[i];
    const int cx = (((r.left + r.right) >> 1) - view_.clipLeft) >> colShift;
    const int cy = (((r.top + r.bottom) >> 1) - view_.clipTop) >> rowShift;
    cell[i] = static_cast<uint8_t>(Spread(static_cast<uint32_t>(cx)) | Spread(static_cast<uint32_t>(cy)) << 1);
    ++start[cell[i] + 1];
  }
  for (int c = 0; c < kCells; ++c) start[c + 1] += start[c];
  int64_t* const area = areas_;
  for (int i = 0; i < n; ++i) {
    const int at = start[cell[i]]++;
    scratch_[at] = regions_[i];
    area[at] = Area(regions_[i]);
  }
  // WorthMerging, with the areas kept.
  int out = 0;
  for (int i = 0; i < n; ++i) {
    SurfaceRect r = scratch_[i];
    if (r.right == kJoined) continue;
    int64_t covered = area[i];
    for (int k = i + 1; k < n && k <= i + kMergeWindow; ++k) {
      const SurfaceRect& q = scratch_[k];
      if (q.right == kJoined) continue;
      const SurfaceRect u = DibraUnion(r, q);
      const int64_t joined = Area(u);
      if (joined <= covered + area[k] + kDibraMergeSlack) {
        r = u;
        covered = joined;
        scratch_[k].right = kJoined;
      }
    }
    area[out] = covered;
    regions_[out++] = r;
  }
  regionCount_ = out;
}

// Of the joins of neighbouring boxes, the cheapest (fewest pixels added)
// are made, as many as it takes.
int DibraDamage::MergeNeighbours(const SurfaceRect* in, const int64_t* areas, int n, int limit,
                                 SurfaceRect* out) {
  if (n <= limit) {
    if (out != in) std::copy(in, in + n, out);
    return n;
  }
  PickJoins(in, areas, n, n - limit);
  return Join(in, n, INT64_MAX, out);
}

void DibraDamage::PickJoins(const SurfaceRect* in, const int64_t* areas, int n, int joins) {
  // Joining k and k + 1: the pixels added (none when they overlap more
  // than the union adds) above the bits that hold k.
  for (int k = 0; k + 1 < n; ++k) {
    const int64_t added = std::max<int64_t>(Area(DibraUnion(in[k], in[k + 1])) - areas[k] - areas[k + 1], 0);
    added_[k] = added;
    keys_[k] = static_cast<uint64_t>(added) << kJoinBits | static_cast<uint64_t>(k);
  }
  if (joins <= kFewJoins) {
    // Mostly a few joins: the least keys kept in order in the first slots,
    // which later keys seldom beat.
    std::sort(keys_, keys_ + joins);
    for (int k = joins; k + 1 < n; ++k) {
      const uint64_t key = keys_[k];
      if (key >= keys_[joins - 1]) continue;
      int at = joins - 1;
      for (; at > 0 && keys_[at - 1] > key; --at) keys_[at] = keys_[at - 1];
      keys_[at] = key;
    }
  } else {
    std::nth_element(keys_, keys_ + joins - 1, keys_ + n - 1);
  }
  for (int k = 0; k < n; ++k) joins_[k] = false;
  for (int i = 0; i < joins; ++i) joins_[keys_[i] & ((uint64_t{1} << kJoinBits) - 1)] = true;
}

int DibraDamage::Join(const SurfaceRect* in, int n, int64_t most, SurfaceRect* out) const {
  int count = 0;
  for (int k = 0; k < n; ++k) {
    if (k > 0 && joins_[k - 1] && added_[k - 1] <= most)
      out[count - 1] = DibraUnion(out[count - 1], in[k]);
    else
      out[count++] = in[k];
  }
  return count;
}

// Puts each repainted rectangle in the sets of the column and row bands it
// spans.
void DibraDamage::FillBands() {
  std::memset(columns_, 0, sizeof columns_);
  std::memset(rows_, 0, sizeof rows_);
  for (int k = 0; k < repaintCount_; ++k) {
    const SurfaceRect& r = repaint_[k];
    const int w = k >> 6;
    const uint64_t bit = uint64_t{1} << (k & 63);
    for (int c = ColumnOf(r.left), last = ColumnOf(r.right - 1); c <= last; ++c) columns_[c][w] |= bit;
    for (int b = RowOf(r.top), last = RowOf(r.bottom - 1); b <= last; ++b) rows_[b][w] |= bit;
  }
}

// Rectangles lie inside the view. Most are a few pixels wide: their rows
// go in overlapping stores of 16, 8, 4 or single bytes, each writing only
// the row's own bytes, instead of a call; wide ones are left to memset.
void DibraDamage::Clear(uint8_t background) const {
  uint8_t sixteen[16];
  std::memset(sixteen, background, sizeof sixteen);
  uint8_t* const origin = view_.bits + view_.topRowOffset;
  for (int r = 0; r < repaintCount_; ++r) {
    const SurfaceRect& g = repaint_[r];
    uint8_t* row = origin + static_cast<ptrdiff_t>(g.top) * view_.rowStep + g.left;
    const ptrdiff_t bytes = g.right - g.left;
    const int rows = g.bottom - g.top;
    if (bytes >= 64) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) std::memset(row, background, static_cast<size_t>(bytes));
    } else if (bytes >= 16) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) {
        uint8_t* const last = row + bytes - 16;
        for (uint8_t* d = row; d < last; d += 16) std::memcpy(d, sixteen, 16);
        std::memcpy(last, sixteen, 16);
      }
    } else if (bytes >= 8) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) {
        std::memcpy(row, sixteen, 8);
        std::memcpy(row + bytes - 8, sixteen, 8);
      }
    } else if (bytes >= 4) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) {
        std::memcpy(row, sixteen, 4);
        std::memcpy(row + bytes - 4, sixteen, 4);
      }
    } else {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) {
        row[0] = background;
        row[bytes / 2] = background;
        row[bytes - 1] = background;
      }
    }
  }
}

int DibraPresentGroups(SurfaceRect* rects, int count, int* ends, int64_t slack) {
  std::sort(rects, rects + count, [](const SurfaceRect& a, const SurfaceRect& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  int groups = 0;
  SurfaceRect box{};
  int64_t covered = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      const SurfaceRect grown = DibraUnion(box, rects[i]);
      const int64_t area = covered + DibraArea(rects[i]);
      if (DibraArea(grown) <= kDibraGroupWaste * area + slack) {
        box = grown;
        covered = area;
        continue;
      }
      ends[groups++] = i;
    }
    box = rects[i];
    covered = DibraArea(rects[i]);
  }
  if (count > 0) ends[groups++] = count;
  return groups;
}
