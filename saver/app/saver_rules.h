// The decisions of start-up and of the saver window that need no window:
// the window's styles per mode, the preview's settings, when the "Start!"
// box shows, where frames come from, and the full-screen scene size. (The
// mouse-move rule that ends the saver is every front end's:
// scene/mouse_move_rule.h.)
#pragma once

#include <cstdint>

#include "app/command_line.h"
#include "app/settings.h"
#include "scene/display_layout.h"
#include "scene/scene_constants.h"

constexpr uint32_t kPreviewStyle = 0x50000000;     // WS_CHILD | WS_VISIBLE
constexpr uint32_t kSaverStyle = 0x96000000;       // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr uint32_t kSaverExStyle = 0x00000008;     // WS_EX_TOPMOST
constexpr uint32_t kCaptionBitsMask = 0xFF3FFFFF;  // clears WS_BORDER and WS_DLGFRAME
constexpr int kPreviewItems = 30;

// How the saver runs, one value handed from start-up to the saver window:
// the run mode (saver or preview), the back buffer's size (the preview's
// client size; in saver mode 640 x 480 until set-up chooses it), and in
// saver mode the monitors it covers.
struct SaverMode {
  RunMode run = RunMode::Saver;
  int width = 640;
  int height = 480;
  DisplayLayout displays;
  bool preview() const { return run == RunMode::Preview; }
};

struct WindowPlan {
  uint32_t exStyle;
  uint32_t style;
  bool preview;
};

// The saver window's styles for saver or preview mode. Preview mode also
// runs with Direct 0 and Obj 30 in memory; the registry is not touched.
WindowPlan PlanWindow(RunMode mode, Settings* settings);

// The "Start!" step: saver mode on Windows NT with Direct exactly 1 (and
// only when the screen-saver desktop can then be opened).
bool WantsStartBox(RunMode mode, bool nt, const Settings& settings);

// Preview mode on Windows NT draws from a 25 ms Win32 timer; everything
// else from the frame window's idle schedule.
bool FramesFromPreviewTimer(bool preview, bool nt);

// The scene size for full screen: Size 1, 2, 3 give 640x480, 800x600,
// 1024x768; any other value leaves width and height as they are.
void FullScreenSceneSize(int32_t size, int* width, int* height);
