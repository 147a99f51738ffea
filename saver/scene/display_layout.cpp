#include "scene/display_layout.h"

#include <algorithm>

namespace {

constexpr uint32_t kRandomMul = 214013u;
constexpr uint32_t kRandomAdd = 2531011u;
constexpr uint64_t kSceneStride = 0x9E3779B9u;

// Scenes after the primary's: left to right, then top to bottom.
bool PlacedBefore(const MonitorInfo& a, const MonitorInfo& b) {
  if (a.primary != b.primary) return a.primary;
  if (a.rect.left != b.rect.left) return a.rect.left < b.rect.left;
  return a.rect.top < b.rect.top;
}

// The pieces of `band` (a horizontal strip of the virtual screen) that no
// shown rectangle covers, appended to the gaps.
void AddBandGaps(const ScreenRect& band, DisplayLayout* out) {
  int x = band.left;
  while (x < band.right) {
    // The shown rectangle that covers x in this band, else the nearest one
    // that starts after x.
    int coverEnd = x;
    int nextStart = band.right;
    for (int i = 0; i < out->count; ++i) {
      const ScreenRect& s = out->places[i].shown;
      if (s.top > band.top || s.bottom < band.bottom || s.Empty()) continue;
      if (s.left <= x && s.right > x) coverEnd = std::max(coverEnd, s.right);
      else if (s.left > x) nextStart = std::min(nextStart, s.left);
    }
    if (coverEnd > x) {
      x = coverEnd;
      continue;
    }
    out->gaps[out->gapCount++] = ScreenRect{x, band.top, nextStart, band.bottom};
    x = nextStart;
  }
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The largest rectangle inside `area` that overlaps none of `taken`: the
// part of a monitor that no monitor before it already shows. Its edges lie
// on edges of the area or of a taken rectangle, so trying every pair of
// those edges finds it; with at most 16 monitors that stays small, and it
// runs only when the layout changes.
ScreenRect LargestFreeRect(const ScreenRect& area, const ScreenRect* taken, int count) {
  int xs[2 * kMaxSceneMonitors + 2], ys[2 * kMaxSceneMonitors + 2];
  int nx = 0, ny = 0;
  xs[nx++] = area.left;
  xs[nx++] = area.right;
  ys[ny++] = area.top;
  ys[ny++] = area.bottom;
  bool covered = false;
  for (int i = 0; i < count; ++i) {
    const ScreenRect& t = taken[i];
    if (!Overlap(area, t)) continue;
    covered = true;
    if (t.left > area.left && t.left < area.right) xs[nx++] = t.left;
    if (t.right > area.left && t.right < area.right) xs[nx++] = t.right;
    if (t.top > area.top && t.top < area.bottom) ys[ny++] = t.top;
    if (t.bottom > area.top && t.bottom < area.bottom) ys[ny++] = t.bottom;
  }
  if (!covered) return area;
  std::sort(xs, xs + nx);
  std::sort(ys, ys + ny);
  nx = static_cast<int>(std::unique(xs, xs + nx) - xs);
  ny = static_cast<int>(std::unique(ys, ys + ny) - ys);
  ScreenRect best{};
  int64_t bestArea = 0;
  for (int l = 0; l < nx; ++l)
    for (int r = l + 1; r < nx; ++r)
      for (int t = 0; t < ny; ++t)
        for (int b = t + 1; b < ny; ++b) {
          const ScreenRect c{xs[l], ys[t], xs[r], ys[b]};
          const int64_t a = static_cast<int64_t>(c.Width()) * c.Height();
          if (a <= bestArea) continue;
          bool free = true;
          for (int i = 0; i < count && free; ++i) free = !Overlap(c, taken[i]);
          if (free) {
            best = c;
            bestArea = a;
          }
        }
  return best;
}

}  // namespace

int WholePixelScale(int dpi) {
  // Any DPI past the largest scale's band gives that scale; dpi + 24 is
  // never formed for the huge values a broken report may carry.
  if (dpi < 96) return 1;
  if (dpi >= kMaxWholePixelScale * 96 - 24) return kMaxWholePixelScale;
  return (dpi + 24) / 96;
}

uint32_t SceneRandomJump(uint32_t state, uint64_t draws) {
  // One draw is x -> a x + c. Composing the step with itself by squaring
  // gives 2^i draws at once: (a, c) -> (a a, a c + c).
  uint32_t mul = kRandomMul, add = kRandomAdd;
  while (draws != 0) {
    if (draws & 1) state = state * mul + add;
    add = mul * add + add;
    mul = mul * mul;
    draws >>= 1;
  }
  return state;
}

uint32_t SceneSeed(int scene) {
  return SceneRandomJump(1u, static_cast<uint64_t>(scene) * kSceneStride);
}

void PlanDisplays(const MonitorInfo* monitors, int count, DisplayLayout* out) {
  *out = DisplayLayout{};
  MonitorInfo usable[kMaxSceneMonitors];
  int n = 0;
  bool first = true;
  for (int i = 0; i < count; ++i) {
    const MonitorInfo& m = monitors[i];
    if (m.rect.Empty()) continue;
    ScreenRect& v = out->virtualScreen;
    if (first) {
      v = m.rect;
      first = false;
    } else {
      v.left = std::min(v.left, m.rect.left);
      v.top = std::min(v.top, m.rect.top);
      v.right = std::max(v.right, m.rect.right);
      v.bottom = std::max(v.bottom, m.rect.bottom);
    }
    // Keep the primary and the first others when there are too many.
    if (n < kMaxSceneMonitors) {
      usable[n++] = m;
    } else if (m.primary) {
      usable[kMaxSceneMonitors - 1] = m;
    }
  }
  std::stable_sort(usable, usable + n, PlacedBefore);

  // Mirrored or overlapping monitors: two scenes on the same pixels would
  // wipe each other's pictures, so a monitor shows a scene only on what
  // the monitors before it (the primary first) leave free, and none at all
  // when they cover it.
  const int ox = out->virtualScreen.left, oy = out->virtualScreen.top;
  ScreenRect taken[kMaxSceneMonitors];
  int scenes = 0;
  for (int i = 0; i < n; ++i) {
    const MonitorInfo& m = usable[i];
    const ScreenRect area = LargestFreeRect(m.rect, taken, i);
    taken[i] = m.rect;
    if (area.Empty()) continue;
    MonitorPlace& p = out->places[scenes];
    p.monitor = ScreenRect{area.left - ox, area.top - oy, area.right - ox, area.bottom - oy};
    p.scale = m.scale > 0 ? std::min(m.scale, kMaxWholePixelScale) : WholePixelScale(m.dpi);
    const int w = area.Width() / p.scale, h = area.Height() / p.scale;
    p.view = ScreenRect{p.monitor.left, p.monitor.top, p.monitor.left + w, p.monitor.top + h};
    p.shown = ScreenRect{p.monitor.left, p.monitor.top, p.monitor.left + w * p.scale,
                         p.monitor.top + h * p.scale};
    p.seed = SceneSeed(scenes);
    p.primary = m.primary;
    ++scenes;
  }
  out->count = scenes;
  n = scenes;

  // Cut the virtual screen into bands at every top and bottom edge of a
  // shown rectangle; within a band every rectangle covers all or nothing.
  int edges[2 * kMaxSceneMonitors + 2];
  int e = 0;
  const int height = out->virtualScreen.Height(), width = out->virtualScreen.Width();
  edges[e++] = 0;
  edges[e++] = height;
  for (int i = 0; i < n; ++i) {
    edges[e++] = out->places[i].shown.top;
    edges[e++] = out->places[i].shown.bottom;
  }
  std::sort(edges, edges + e);
  e = static_cast<int>(std::unique(edges, edges + e) - edges);
  for (int i = 0; i + 1 < e; ++i) {
    if (edges[i] < 0 || edges[i + 1] > height) continue;
    AddBandGaps(ScreenRect{0, edges[i], width, edges[i + 1]}, out);
  }
}

bool SameLayout(const DisplayLayout& a, const DisplayLayout& b) {
  auto same = [](const ScreenRect& r, const ScreenRect& q) {
    return r.left == q.left && r.top == q.top && r.right == q.right && r.bottom == q.bottom;
  };
  if (!same(a.virtualScreen, b.virtualScreen) || a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    const MonitorPlace& p = a.places[i];
    const MonitorPlace& q = b.places[i];
    if (!same(p.monitor, q.monitor) || !same(p.view, q.view) || p.scale != q.scale) return false;
  }
  return true;
}

void PlanOneScreen(int width, int height, DisplayLayout* out) {
  MonitorInfo screen;
  screen.rect = ScreenRect{0, 0, width, height};
  screen.primary = true;
  PlanDisplays(&screen, 1, out);
}
