#include "dibra/dibra_damage.h"

#include <algorithm>
#include <cstdint>

namespace {

// How far ahead the draw lists are searched to match a draw that appeared
// or went (a flake born or gone shifts the rest of the list by one).
constexpr int kLookAhead = 8;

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

void DibraDamage::BeginFrame(const SurfaceView& view, uint8_t background) {
  const int previous = current_;
  current_ ^= 1;
  drawCount_[current_] = 0;
  overflow_[current_] = false;
  if (!SameView(view, view_)) whole_ = true;
  view_ = view;
  if (whole_ || overflow_[previous]) {
    SurfaceFillAll(view, background);
    return;
  }
  for (int i = 0; i < drawCount_[previous]; ++i) SurfaceFill(view, draws_[previous][i].box, background);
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
    // The nearest resynchronisation within the look-ahead: a draw that
    // went (found later in the new list) or one that came (found later in
    // the old one). Anything not matched counts as changed.
    int skipNew = 0, skipOld = 0;
    for (int k = 1; k <= kLookAhead && !skipNew && !skipOld; ++k) {
      if (j + k < n && Same(p[i], c[j + k])) skipNew = k;
      else if (i + k < m && Same(p[i + k], c[j])) skipOld = k;
    }
    if (skipNew) {
      while (skipNew--) Mark(c[j++].box);
    } else if (skipOld) {
      while (skipOld--) Mark(p[i++].box);
    } else {
      Mark(p[i++].box);
      Mark(c[j++].box);
    }
  }
  while (i < m) Mark(p[i++].box);
  while (j < n) Mark(c[j++].box);
}

// Adds a rectangle to the presentation list: into one it overlaps or lies
// close to when the union costs no more than one more transfer; when the
// list is full, into the one whose union with it adds the fewest pixels.
void DibraDamage::Mark(SurfaceRect r) {
  for (;;) {
    int into = -1;
    for (int k = 0; k < rectCount_; ++k)
      if (DibraArea(DibraUnion(rects_[k], r)) <= DibraArea(rects_[k]) + DibraArea(r) + kDibraMergeSlack) {
        into = k;
        break;
      }
    if (into < 0 && rectCount_ == kDibraMaxRects) {
      int64_t best = INT64_MAX;
      for (int k = 0; k < rectCount_; ++k) {
        const int64_t added = DibraArea(DibraUnion(rects_[k], r)) - DibraArea(rects_[k]);
        if (added < best) best = added, into = k;
      }
    }
    if (into < 0) break;
    // The grown rectangle may now take in others: take it out and add it
    // again.
    r = DibraUnion(rects_[into], r);
    rects_[into] = rects_[--rectCount_];
  }
  rects_[rectCount_++] = r;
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
