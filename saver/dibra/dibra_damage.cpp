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
// Bits of a join's key that hold its place.
constexpr int kJoinBits = 11;
static_assert(2 * kDibraMaxDraws <= (1 << kJoinBits), "a join's place fits its bits");

bool Same(const DibraDraw& a, const DibraDraw& b) {
  return a.pattern == b.pattern && a.x == b.x && a.y == b.y;
}

bool Empty(const SurfaceRect& r) { return r.right <= r.left || r.bottom <= r.top; }

SurfaceRect Cut(SurfaceRect r, const SurfaceView& v) {
  r.left = std::max(r.left, v.clipLeft);
  r.top = std::max(r.top, v.clipTop);
  r.right = std::min(r.right, v.clipRight);
  r.bottom = std::min(r.bottom, v.clipBottom);
  return r;
}

// The smallest cell size, as a power of two, that cuts span into at most
// `cells` cells.
int CellShift(int span, int cells) {
  int shift = 0;
  while (span > (cells << shift)) ++shift;
  return shift;
}

bool Meet(const SurfaceRect& a, const SurfaceRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The bits of a 4-bit value spread to the even bits of the result: a Z
// curve key is Spread(x) | Spread(y) << 1.
uint32_t Spread(uint32_t v) {
  v &= 0xF;
  v = (v | v << 2) & 0x33u;
  v = (v | v << 1) & 0x55u;
  return v;
}

int64_t Area(const SurfaceRect& r) { return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top); }

// Whether joining two boxes (not empty) into one rectangle costs fewer
// pixels than a transfer more.
inline bool WorthMerging(const SurfaceRect& a, const SurfaceRect& b) {
  const int64_t w = std::max(a.right, b.right) - std::min(a.left, b.left);
  const int64_t h = std::max(a.bottom, b.bottom) - std::min(a.top, b.top);
  return w * h <= Area(a) + Area(b) + kDibraMergeSlack;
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

void DibraDamage::Drawn(uint32_t pattern, int32_t x, int32_t y, SurfaceRect box) {
  box = Cut(box, view_);
  if (Empty(box)) return;  // writes nothing
  int& n = drawCount_[current_];
  if (n == kDibraMaxDraws) {
    overflow_[current_] = true;
    return;
  }
  draws_[current_][n++] = DibraDraw{pattern, x, y, box};
}

void DibraDamage::EndFrame() {
  const int previous = current_ ^ 1;
  rectCount_ = 0;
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
    if (p[i].pattern == c[j].pattern && WorthMerging(p[i].box, c[j].box)) {
      Changed(DibraUnion(p[i++].box, c[j++].box));
      continue;
    }
    // The nearest resynchronisation within the look-ahead: a draw that
    // went (found later in the new list) or one that came (found later in
    // the old one). Anything not matched counts as changed.
    int skipNew = 0, skipOld = 0;
    for (int k = 1; k <= kLookAhead && !skipNew && !skipOld; ++k) {
      if (j + k < n && Same(p[i], c[j + k])) skipNew = k;
      else if (i + k < m && Same(p[i + k], c[j])) skipOld = k;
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
  MergeRects();
  ListDraws();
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
  for (int i = 0; i < n; ++i) scratch_[start[cell[i]]++] = regions_[i];
  int out = 0;
  for (int i = 0; i < n; ++i) {
    SurfaceRect r = scratch_[i];
    if (r.right == kJoined) continue;
    for (int k = i + 1; k < n && k <= i + kMergeWindow; ++k)
      if (scratch_[k].right != kJoined && WorthMerging(r, scratch_[k])) {
        r = DibraUnion(r, scratch_[k]);
        scratch_[k].right = kJoined;
      }
    regions_[out++] = r;
  }
  regionCount_ = out;
}

// The regions as at most kDibraMaxRects rectangles: of the joins of
// neighbouring regions, the cheapest (fewest pixels added) are made, as
// many as it takes.
void DibraDamage::MergeRects() {
  const int n = regionCount_;
  if (n <= kDibraMaxRects) {
    for (int i = 0; i < n; ++i) rects_[i] = regions_[i];
    rectCount_ = n;
    return;
  }
  // Joining k and k + 1: the pixels added (none when they overlap more
  // than the union adds) above the bits that hold k.
  for (int k = 0; k + 1 < n; ++k) {
    const int64_t added = Area(DibraUnion(regions_[k], regions_[k + 1])) - Area(regions_[k]) - Area(regions_[k + 1]);
    keys_[k] = static_cast<uint64_t>(std::max<int64_t>(added, 0)) << kJoinBits | static_cast<uint64_t>(k);
  }
  const int joins = n - kDibraMaxRects;
  std::nth_element(keys_, keys_ + joins - 1, keys_ + n - 1);
  bool* const join = joins_;
  for (int k = 0; k < n; ++k) join[k] = false;
  for (int i = 0; i < joins; ++i) join[keys_[i] & ((uint64_t{1} << kJoinBits) - 1)] = true;
  int out = 0;
  for (int k = 0; k < n; ++k) {
    if (k > 0 && join[k - 1])
      rects_[out - 1] = DibraUnion(rects_[out - 1], regions_[k]);
    else
      rects_[out++] = regions_[k];
  }
  rectCount_ = out;
}

// Lists the draws cell by cell: counts, then places, each draw in every
// cell its box reaches into. Too many entries (draws over much of the
// view): no lists, and every draw is a candidate.
void DibraDamage::ListDraws() {
  const DibraDraw* draws = draws_[current_];
  const int n = drawCount_[current_];
  uint16_t* const start = cellStart_;
  std::fill(start, start + kCells + 1, uint16_t{0});
  int total = 0;
  for (int i = 0; i < n; ++i) {
    const SurfaceRect& box = draws[i].box;
    const int left = (box.left - view_.clipLeft) >> colShift_, right = (box.right - 1 - view_.clipLeft) >> colShift_;
    const int top = (box.top - view_.clipTop) >> rowShift_, bottom = (box.bottom - 1 - view_.clipTop) >> rowShift_;
    total += (right - left + 1) * (bottom - top + 1);
    if (total > kListed) {
      listed_ = false;
      return;
    }
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) ++start[y * kGrid + x + 1];
  }
  for (int c = 0; c < kCells; ++c) start[c + 1] += start[c];
  uint16_t next[kCells];
  std::copy(start, start + kCells, next);
  for (int i = 0; i < n; ++i) {
    const SurfaceRect& box = draws[i].box;
    const int left = (box.left - view_.clipLeft) >> colShift_, right = (box.right - 1 - view_.clipLeft) >> colShift_;
    const int top = (box.top - view_.clipTop) >> rowShift_, bottom = (box.bottom - 1 - view_.clipTop) >> rowShift_;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) list_[next[y * kGrid + x]++] = static_cast<uint16_t>(i);
  }
  listed_ = true;
}

// Regions lie inside the view. Most are a few pixels wide: two overlapping
// stores a row instead of a call.
void DibraDamage::Clear(uint8_t background) const {
  const uint64_t eight = background * 0x0101010101010101ull;
  uint8_t* const origin = view_.bits + view_.topRowOffset;
  for (int r = 0; r < regionCount_; ++r) {
    const SurfaceRect& g = regions_[r];
    uint8_t* row = origin + static_cast<ptrdiff_t>(g.top) * view_.rowStep + g.left;
    const size_t bytes = static_cast<size_t>(g.right - g.left);
    const int rows = g.bottom - g.top;
    if (bytes > 16) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) std::memset(row, background, bytes);
    } else if (bytes >= 8) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) {
        std::memcpy(row, &eight, 8);
        std::memcpy(row + bytes - 8, &eight, 8);
      }
    } else if (bytes >= 4) {
      for (int y = 0; y < rows; ++y, row += view_.rowStep) {
        std::memcpy(row, &eight, 4);
        std::memcpy(row + bytes - 4, &eight, 4);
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

int DibraDamage::Reaching(const SurfaceRect& region, uint16_t* out) const {
  const DibraDraw* draws = draws_[current_];
  const int n = drawCount_[current_];
  int count = 0;
  if (!listed_) {
    for (int i = 0; i < n; ++i)
      if (Meet(draws[i].box, region)) out[count++] = static_cast<uint16_t>(i);
    return count;
  }
  const int left = (region.left - view_.clipLeft) >> colShift_, right = (region.right - 1 - view_.clipLeft) >> colShift_;
  const int top = (region.top - view_.clipTop) >> rowShift_, bottom = (region.bottom - 1 - view_.clipTop) >> rowShift_;
  if (left == right && top == bottom) {  // one cell: its list is in drawing order
    const int c = top * kGrid + left;
    for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k)
      if (Meet(draws[list_[k]].box, region)) out[count++] = list_[k];
    return count;
  }
  // Several cells: a draw may be listed in more than one; a bit set puts
  // them in order once each.
  const int words = (n + 63) / 64;
  uint64_t bits[kWords] = {};
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const int c = y * kGrid + x;
      for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k) bits[list_[k] >> 6] |= uint64_t{1} << (list_[k] & 63);
    }
  for (int w = 0; w < words; ++w)
    for (uint64_t b = bits[w]; b; b &= b - 1) {
      const int i = w * 64 + __builtin_ctzll(b);
      if (Meet(draws[i].box, region)) out[count++] = static_cast<uint16_t>(i);
    }
  return count;
}

int DibraPresentGroups(SurfaceRect* rects, int count, int* ends) {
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
      if (DibraArea(grown) <= kDibraGroupWaste * area + kDibraGroupSlack) {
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
