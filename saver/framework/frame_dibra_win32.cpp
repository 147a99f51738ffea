#include "framework/frame_dibra.h"

#include "dibra/dibra.h"

int FrameDibraActivate(int active) { return DibraActivate(active); }

int FrameDibraFullScreenActive() { return DibraFullScreenActive; }

HWND FrameDibraFullScreenWindow() {
  DIBRA* owner = DibraGetFullScreen();
  return owner ? owner->window : nullptr;
}

int FrameDibraCopyFullScreen() {
  DIBRA* owner = DibraGetFullScreen();
  return owner ? DibraCopyToClipboard(owner) : 0;
}
