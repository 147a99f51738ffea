#include "app/saver_rules.h"

WindowPlan PlanWindow(RunMode mode, Settings* settings) {
  if (mode == RunMode::Preview) {
    settings->Direct = 0;
    settings->Obj = kPreviewItems;
    return {0, kPreviewStyle, true};
  }
  return {kSaverExStyle, kSaverStyle, false};
}

bool WantsStartBox(RunMode mode, bool nt, const Settings& settings) {
  return mode == RunMode::Saver && nt && settings.Direct == 1;
}

bool FramesFromPreviewTimer(bool preview, bool nt) { return preview && nt; }

void FullScreenSceneSize(int32_t size, int* width, int* height) {
  switch (size) {
    case 1: *width = 640; *height = 480; break;
    case 2: *width = 800; *height = 600; break;
    case 3: *width = 1024; *height = 768; break;
    default: break;
  }
}
