// The saver's frame over the whole display: a scene of its own for each
// monitor of the layout, each drawn into its own view of the one back
// buffer (with its own dirty rectangles) and presented at its monitor,
// every scene pixel as a scale x scale block; whatever no scene shows is
// black. With one monitor at scale 1 this is exactly the single scene
// over the whole buffer.
#pragma once

#include "dibra/surface_view.h"
#include "scene/display_layout.h"
#include "scene/frame_painter.h"
#include "scene/scene.h"

// The part of `view` under rect (view coordinates), as a view of its own
// whose (0, 0) is the rect's top-left corner; its clip rectangle is the
// rect cut to the view's.
SurfaceView SubView(const SurfaceView& view, const ScreenRect& rect);

// About 90 KB per monitor (a scene and its draw records): the saver keeps
// it on the heap, made once.
class DisplayFrame {
 public:
  DisplayFrame() = default;
  DisplayFrame(const DisplayFrame&) = delete;
  DisplayFrame& operator=(const DisplayFrame&) = delete;

  // Takes the layout (the back buffer has its virtual screen's size) and
  // resets every monitor's scene at its view's size, its random sequence
  // started where the layout says. The next frame draws and presents all.
  void Reset(const DisplayLayout& layout, int obj, bool preview);
  // Takes a new layout while running (monitors added, removed, moved,
  // resized or rescaled): a monitor that is still there with the same
  // area and scale keeps its scene where it stood; the others start afresh
  // as Reset starts them. The back buffer has the new virtual screen's
  // size, so the next frame draws and presents all.
  void Relayout(const DisplayLayout& layout, int obj, bool preview);
  // The next frame clears, draws and presents everything.
  void Invalidate();

  // One frame's update of every scene.
  void Update();
  // Draws every scene into its part of the locked buffer.
  void Paint(const SurfaceView& buffer);
  // What changed since the last frame, as calls present(rects, count, x,
  // y, scale): each buffer rectangle r is shown at (x + r.left * scale,
  // y + r.top * scale), scale times its size. A few rectangles (each a
  // transfer of its own for most presenters), or, for a presenter that
  // sends many in one go, the finer regions: fewer pixels.
  enum class Grain { kRects, kRegions };
  template <class Present>
  void PresentChanges(Present&& present, Grain grain = Grain::kRects);
  // The whole picture, as above (WM_PAINT, a frame that could not lock).
  template <class Present>
  void PresentAll(Present&& present);

  const FramePainter& painter(int i) const { return painters_[slot_[i]]; }
  const Scene& scene(int i) const { return scenes_[slot_[i]]; }

 private:
  // Where a place's buffer pixel (bx, by) shows: (x + bx * k, y + by * k).
  static int OriginX(const MonitorPlace& p) { return p.shown.left - p.view.left * p.scale; }
  static int OriginY(const MonitorPlace& p) { return p.shown.top - p.view.top * p.scale; }

  void TakeLayout(const DisplayLayout& layout);
  void StartScene(int place, bool preview, int obj);

  DisplayLayout layout_;
  // The scene (and its painter) of each place: scenes hold pointers to
  // themselves, so a scene that outlives a layout change stays in its slot
  // and the new place points at it.
  int slot_[kMaxSceneMonitors] = {};
  Scene scenes_[kMaxSceneMonitors];
  FramePainter painters_[kMaxSceneMonitors];
  bool clearAll_ = true;    // the next Paint fills the whole buffer first
  bool gapsDue_ = true;     // the next PresentChanges shows the gaps too
  SurfaceRect gaps_[kMaxLayoutGaps];       // the layout's gaps, as presented
  // A painter's rectangles or regions, in buffer coordinates.
  static_assert(DibraDamage::kMaxRegions > kDibraMaxRects, "regions are the finer list");
  SurfaceRect rects_[DibraDamage::kMaxRegions];
};

template <class Present>
void DisplayFrame::PresentAll(Present&& present) {
  for (int i = 0; i < layout_.count; ++i) {
    const MonitorPlace& p = layout_.places[i];
    const SurfaceRect view{p.view.left, p.view.top, p.view.right, p.view.bottom};
    present(&view, 1, OriginX(p), OriginY(p), p.scale);
  }
  if (layout_.gapCount > 0) present(gaps_, layout_.gapCount, 0, 0, 1);
  gapsDue_ = false;
}

template <class Present>
void DisplayFrame::PresentChanges(Present&& present, Grain grain) {
  if (gapsDue_) {
    PresentAll(present);
    return;
  }
  for (int i = 0; i < layout_.count; ++i) {
    const MonitorPlace& p = layout_.places[i];
    const FramePainter& painter = painters_[slot_[i]];
    if (painter.Whole()) {
      const SurfaceRect view{p.view.left, p.view.top, p.view.right, p.view.bottom};
      present(&view, 1, OriginX(p), OriginY(p), p.scale);
      continue;
    }
    const bool fine = grain == Grain::kRegions;
    const int n = fine ? painter.RegionCount() : painter.RectCount();
    const SurfaceRect* changed = fine ? painter.Regions() : painter.Rects();
    if (n == 0) continue;
    for (int r = 0; r < n; ++r) {
      const SurfaceRect& q = changed[r];
      rects_[r] = SurfaceRect{q.left + p.view.left, q.top + p.view.top, q.right + p.view.left,
                              q.bottom + p.view.top};
    }
    present(rects_, n, OriginX(p), OriginY(p), p.scale);
  }
}
