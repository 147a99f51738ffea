// The saver's frame into a locked view: the scene's draws, with the
// dirty-rectangle bookkeeping that keeps a frame's cost to what moves.
#pragma once

#include "dibra/dibra_damage.h"
#include "dibra/surface_view.h"
#include "scene/scene.h"

class FramePainter {
 public:
  // The next frame clears and presents the whole buffer.
  void Invalidate() { damage_.Invalidate(); }

  // Brings the view from the last frame's picture to the scene's (its
  // window order), touching only what may have changed; then Whole() or
  // Rects() say what to present.
  void Paint(const SurfaceView& view, const Scene& scene);

  bool Whole() const { return damage_.Whole(); }
  const SurfaceRect* Rects() const { return damage_.Rects(); }
  int RectCount() const { return damage_.RectCount(); }
  const SurfaceRect* Regions() const { return damage_.Regions(); }
  int RegionCount() const { return damage_.RegionCount(); }
  const SurfaceRect* RepaintRects() const { return damage_.RepaintRects(); }
  int RepaintCount() const { return damage_.RepaintCount(); }
  int DrawCount() const { return damage_.DrawCount(); }

 private:
  DibraDamage damage_;
};
