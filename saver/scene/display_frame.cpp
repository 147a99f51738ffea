/*
 * Ties each place of a layout to a scene and a painter through slot_, so a running scene can
 * outlive a layout change without being moved. A reset or relayout fills that table, starts the
 * new scenes and marks everything for redrawing. Each frame then updates the scenes at their view
 * sizes and paints them through sub-views of the one buffer.
 */
#include "scene/display_frame.h"

#include <algorithm>

SurfaceView SubView(const SurfaceView& view, const ScreenRect& rect) {
  SurfaceView sub = view;
  sub.topRowOffset = view.topRowOffset + rect.top * view.rowStep + rect.left;
  sub.width = rect.Width();
  sub.height = rect.Height();
  sub.clipLeft = std::max(0, view.clipLeft - rect.left);
  sub.clipTop = std::max(0, view.clipTop - rect.top);
  // The lower bound of clipLeft leaves an empty clip, never an inverted one, when rect misses the
  // view's clip.
  sub.clipRight = std::max(sub.clipLeft, std::min(sub.width, view.clipRight - rect.left));
  sub.clipBottom = std::max(sub.clipTop, std::min(sub.height, view.clipBottom - rect.top));
  return sub;
}

namespace {

// A place in desktop coordinates, to find a monitor again after the
// virtual screen's origin moved.
bool SamePlace(const DisplayLayout& a, const MonitorPlace& p, const DisplayLayout& b,
               const MonitorPlace& q) {
  // Adding the origin undoes its shift: when a monitor appears at -1280, the primary's left goes
  // from 0 to 1280, and 0 + 0 equals 1280 - 1280.
  const int ax = a.virtualScreen.left, ay = a.virtualScreen.top;
  const int bx = b.virtualScreen.left, by = b.virtualScreen.top;
  return p.scale == q.scale && p.monitor.left + ax == q.monitor.left + bx &&
         p.monitor.top + ay == q.monitor.top + by && p.monitor.Width() == q.monitor.Width() &&
         p.monitor.Height() == q.monitor.Height();
}

}  // namespace

void DisplayFrame::StartScene(int place, bool preview, int obj) {
  const MonitorPlace& p = layout_.places[place];
  Scene& scene = scenes_[slot_[place]];
  // Seeded first, so that any number the reset draws comes from this place's sequence.
  scene.random().Seed(p.seed);
  scene.ResetScene(p.view.Width(), p.view.Height(), obj, preview);
}

void DisplayFrame::TakeLayout(const DisplayLayout& layout) {
  layout_ = layout;
  for (int i = 0; i < layout_.gapCount; ++i) {
    const ScreenRect& g = layout_.gaps[i];
    gaps_[i] = SurfaceRect{g.left, g.top, g.right, g.bottom};
  }
}

void DisplayFrame::Reset(const DisplayLayout& layout, int obj, bool preview) {
  TakeLayout(layout);
  for (int i = 0; i < layout_.count; ++i) {
    slot_[i] = i;
    StartScene(i, preview, obj);
  }
  Invalidate();
}

void DisplayFrame::Relayout(const DisplayLayout& layout, int obj, bool preview) {
  const DisplayLayout old = layout_;
  int oldSlot[kMaxSceneMonitors];
  std::copy(slot_, slot_ + kMaxSceneMonitors, oldSlot);
  bool used[kMaxSceneMonitors] = {};
  int newSlot[kMaxSceneMonitors];
  // Kept scenes claim their slots before a new one starts: going from A, B in slots 0, 1 to C, A,
  // B gives C slot 2.
  for (int i = 0; i < layout.count; ++i) {
    newSlot[i] = -1;
    for (int j = 0; j < old.count; ++j) {
      if (!used[oldSlot[j]] && SamePlace(old, old.places[j], layout, layout.places[i])) {
        newSlot[i] = oldSlot[j];
        used[oldSlot[j]] = true;
        break;
      }
    }
  }
  TakeLayout(layout);
  int next = 0;
  for (int i = 0; i < layout_.count; ++i) {
    if (newSlot[i] >= 0) {
      slot_[i] = newSlot[i];
      continue;
    }
    while (used[next]) ++next;
    used[next] = true;
    slot_[i] = next;
    StartScene(i, preview, obj);
  }
  Invalidate();
}

void DisplayFrame::Invalidate() {
  for (FramePainter& painter : painters_) painter.Invalidate();
  clearAll_ = true;
  gapsDue_ = true;
}

void DisplayFrame::Update() {
  for (int i = 0; i < layout_.count; ++i) {
    const ScreenRect& v = layout_.places[i].view;
    scenes_[slot_[i]].Update(v.Width(), v.Height());
  }
}

void DisplayFrame::Paint(const SurfaceView& buffer) {
  if (clearAll_) {
    // Each painter gets only its own view, so this fill is what blackens the gaps.
    SurfaceFillAll(buffer, 0);
    clearAll_ = false;
  }
  for (int i = 0; i < layout_.count; ++i)
    painters_[slot_[i]].Paint(SubView(buffer, layout_.places[i].view), scenes_[slot_[i]]);
}
