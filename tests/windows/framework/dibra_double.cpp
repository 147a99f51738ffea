// The graphics library as the framework sees it (frame_dibra.h), answered
// by the test: which window holds full screen, whether it is being held,
// and a record of activation notices and clipboard copies.
#include <windows.h>

#include <gtest/gtest.h>

#include "framework/frame_dibra.h"
#include "recording_window.h"

int fakeFullScreenActive = 0;
HWND fakeFullScreenWindow = nullptr;

int FrameDibraActivate(int active) {
  calls::Note("DibraActivate(%d)", active);
  return 1;
}

int FrameDibraFullScreenActive() { return fakeFullScreenActive; }

HWND FrameDibraFullScreenWindow() { return fakeFullScreenWindow; }

int FrameDibraCopyFullScreen() {
  HWND open = GetOpenClipboardWindow();
  calls::Note("Copy(clipboard open by %s)", open && open == fakeFullScreenWindow ? "the window" : "another");
  return 1;
}
