/*
 * Runs a scene's draws first just to record their boxes, then repaints the whole view or only the
 * parts the damage record yields.
 */
#include "scene/frame_painter.h"

#include "patterns/pat_blit.h"

void FramePainter::Paint(const SurfaceView& view, const Scene& scene) {
  damage_.BeginFrame(view);
  scene.Draw(view.width, [&](int pattern, int x, int y) {
    SurfaceRect box;
    // A draw that yields no box stays out of the record.
    if (PatPlainBox(pattern, x, y, &box)) damage_.Drawn(static_cast<uint32_t>(pattern), x, y, box);
  });
  damage_.EndFrame();
  if (damage_.Whole()) {
    SurfaceFillAll(view, 0);
    scene.Draw(view.width, [&](int pattern, int x, int y) { PatBlitPlain(view, pattern, x, y); });
    return;
  }
  damage_.Repaint(0, [](const DibraDraw& d, const SurfaceView& part) {
    PatBlitPlain(part, static_cast<int>(d.pattern), d.x, d.y);
  });
}
