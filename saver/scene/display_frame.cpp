#include "scene/display_frame.h"

#include <algorithm>

SurfaceView SubView(const SurfaceView& view, const ScreenRect& rect) {
  SurfaceView sub = view;
  sub.topRowOffset = view.topRowOffset + rect.top * view.rowStep + rect.left;
  sub.width = rect.Width();
  sub.height = rect.Height();
  sub.clipLeft = std::max(0, view.clipLeft - rect.left);
  sub.clipTop = std::max(0, view.clipTop - rect.top);
  sub.clipRight = std::max(sub.clipLeft, std::min(sub.width, view.clipRight - rect.left));
  sub.clipBottom = std::max(sub.clipTop, std::min(sub.height, view.clipBottom - rect.top));
  return sub;
}

void DisplayFrame::Reset(const DisplayLayout& layout, int obj, bool preview) {
  layout_ = layout;
  for (int i = 0; i < layout_.gapCount; ++i) {
    const ScreenRect& g = layout_.gaps[i];
    gaps_[i] = SurfaceRect{g.left, g.top, g.right, g.bottom};
  }
  for (int i = 0; i < layout_.count; ++i) {
    const MonitorPlace& p = layout_.places[i];
    scenes_[i].random().Seed(p.seed);
    scenes_[i].ResetScene(p.view.Width(), p.view.Height(), obj, preview);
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
    scenes_[i].Update(v.Width(), v.Height());
  }
}

void DisplayFrame::Paint(const SurfaceView& buffer) {
  if (clearAll_) {
    SurfaceFillAll(buffer, 0);
    clearAll_ = false;
  }
  for (int i = 0; i < layout_.count; ++i)
    painters_[i].Paint(SubView(buffer, layout_.places[i].view), scenes_[i]);
}
