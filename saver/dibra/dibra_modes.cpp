#include "dibra/dibra_modes.h"

DibraModeList DibraModes = {};

bool DibraAddMode(DibraModeList* list, int width, int height, int bitsPerPixel) {
  if (bitsPerPixel != 8 || list->count >= kDibraMaxModes) return false;
  list->modes[list->count++] = ModeEntry{width, height};
  return true;
}

int DibraFindMode(const DibraModeList& list, int width, int height) {
  int best = -1;
  int64_t bestArea = 0;
  for (int i = 0; i < list.count; ++i) {
    const ModeEntry& m = list.modes[i];
    if (m.width == width && m.height == height) return i;
    if (m.width < width || m.height < height) continue;
    const int64_t area = static_cast<int64_t>(m.width) * m.height;
    if (best < 0 || area < bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}
