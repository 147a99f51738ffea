#include "patterns/pat_draw.h"

#include "dibra/surface_view.h"

void PatDraw(DIBRA* instance, const DrawRequest& request) {
  SurfaceView view;
  if (!DibraBeginDraw(&view, instance)) return;
  PatBlit(view, request);
  DibraEndDraw(instance);
}
