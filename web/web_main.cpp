// The page's module: the picture and its frame schedule, driven by the
// page's script (web/page/mipo.js). The script owns the canvas, the time,
// the sound and the controls; it calls in here once per animation frame of
// the browser and puts the rectangles a frame changed into the canvas.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "scene/frame_pacer.h"
#include "scene/loop_frame_host.h"
#include "scene/scene_art.h"
#include "scene/scene_constants.h"
#include "web_art.h"
#include "web_picture.h"

namespace {

WebPicture g_picture;
FramePacer g_pacer;
bool g_started = false;

// The frame schedule's view of the page: the browser's clock as handed to
// mipo_tick, no sleeping (the browser calls again at its next animation
// frame), and the frame itself.
struct PageHost : LoopFrameHost {
  uint32_t now = 0;
  int rects = -1;  // the frame's rectangles; -1: no frame was due

  uint32_t Now() { return now; }
  void Sleep(uint32_t) {}
  int OnFrame(int, int) {
    rects = g_picture.Frame();
    return 1;
  }
};

PageHost g_host;

}  // namespace

extern "C" {

// Registers the art (once) and lays out a canvas of width x height device
// pixels on a screen of `dpi`, with `objects` items. 0 when the art does
// not register.
EMSCRIPTEN_KEEPALIVE int mipo_start(int width, int height, int dpi, int objects) {
  if (!g_started) {
    const uint8_t* colours = RegisterSceneArt(kWebArt);
    if (!colours) return 0;
    g_picture.SetColours(colours);
    g_started = true;
  }
  g_picture.Resize(width, height, dpi, objects);
  return 1;
}

// Starts the frame schedule afresh at `nowMs` (first frame at once): after
// a start, and when the page shows again after being hidden.
EMSCRIPTEN_KEEPALIVE void mipo_restart_clock(double nowMs) {
  g_host.now = static_cast<uint32_t>(static_cast<int64_t>(nowMs));
  g_pacer.Start(g_host, kFramePeriodMs, 0, 0);
}

// One animation frame of the browser at `nowMs`: draws the scene's next
// frame when it is due. Returns its number of changed rectangles, or -1
// when no frame was due.
EMSCRIPTEN_KEEPALIVE int mipo_tick(double nowMs) {
  g_host.now = static_cast<uint32_t>(static_cast<int64_t>(nowMs));
  g_host.rects = -1;
  g_pacer.Idle(g_host);
  return g_host.rects;
}

// One frame now, whatever the schedule says.
EMSCRIPTEN_KEEPALIVE int mipo_frame() { return g_picture.Frame(); }
// The whole canvas as one rectangle.
EMSCRIPTEN_KEEPALIVE int mipo_put_all() { return g_picture.PutAll(); }

EMSCRIPTEN_KEEPALIVE const uint8_t* mipo_rgba() { return g_picture.Rgba(); }
// Rectangles as left, top, right, bottom: four 32-bit integers each.
EMSCRIPTEN_KEEPALIVE const ScreenRect* mipo_rects() { return g_picture.Rects(); }
EMSCRIPTEN_KEEPALIVE int mipo_scale() { return g_picture.Scale(); }
EMSCRIPTEN_KEEPALIVE int mipo_scene_width() { return g_picture.SceneWidth(); }
EMSCRIPTEN_KEEPALIVE int mipo_scene_height() { return g_picture.SceneHeight(); }

}  // extern "C"
