#include "scene/frame_painter.h"

#include "patterns/pat_blit.h"

void FramePainter::Paint(const SurfaceView& view, const Scene& scene) {
  damage_.BeginFrame(view, 0);
  scene.Draw(view.width, [&](int pattern, int x, int y) {
    const DrawRequest request = PatPlainRequest(pattern, x, y);
    SurfaceRect box;
    if (!PatBox(request, &box)) return;
    PatBlit(view, request);
    damage_.Drawn(request.pattern, x, y, box);
  });
  damage_.EndFrame();
}
