// Where the running saver draws when the desktop has several monitors and
// high-DPI screens: the window covers the virtual screen (the bounding box
// of every monitor, which may start left of or above the primary), each
// monitor shows a scene of its own in its own part of the one back buffer,
// and whatever no scene shows (gaps between monitors of different sizes,
// the odd pixels a scale leaves) stays black.
//
// A monitor of D dpi runs its scene at 1/k of its pixels and shows each
// scene pixel as a k x k block, k = floor((D + 24) / 96): the art keeps its
// size on the screen and its pixels stay crisp.
#pragma once

#include <cstdint>

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// One monitor as the system reports it: its rectangle in desktop
// coordinates (the primary's top-left is (0, 0)) and its DPI.
struct MonitorInfo {
  ScreenRect rect;
  int dpi = 96;
  bool primary = false;
  int scale = 0;  // a whole-pixel scale chosen by the user (at most
                  // kMaxWholePixelScale); 0: the one of `dpi`
};

// Scenes are kept for this many monitors; further monitors stay black.
constexpr int kMaxSceneMonitors = 16;
// Gaps: at most (2n + 1) bands of at most n + 1 pieces each.
constexpr int kMaxLayoutGaps = (2 * kMaxSceneMonitors + 1) * (kMaxSceneMonitors + 1);

// One monitor's scene and where it shows, in the saver window's client
// coordinates (the virtual screen's top-left is (0, 0)). The scene's own
// pixels are the view: its top-left corner is the monitor's, in the back
// buffer, which has the virtual screen's size.
struct MonitorPlace {
  ScreenRect monitor;  // the monitor's area that this scene covers: all of
                       // it, unless monitors placed before it overlap it
  ScreenRect view;     // the scene's pixels in the back buffer
  ScreenRect shown;    // the view scaled by `scale` on the screen
  int scale = 1;
  uint32_t seed = 1;   // the start state of the scene's random generator
  bool primary = false;
};

struct DisplayLayout {
  ScreenRect virtualScreen;  // desktop coordinates
  int count = 0;             // scenes, primary first
  MonitorPlace places[kMaxSceneMonitors];
  int gapCount = 0;          // client areas that no scene shows
  ScreenRect gaps[kMaxLayoutGaps];
};

// The largest whole-pixel scale: a scene pixel is at most 8 x 8 screen
// pixels, whatever DPI a screen claims.
constexpr int kMaxWholePixelScale = 8;

// k for a monitor of `dpi` dots per inch: 96-167 give 1, 168-263 give 2,
// 264-359 give 3 and so on up to kMaxWholePixelScale; anything below 96
// (or unknown) gives 1.
int WholePixelScale(int dpi);

// The start state of scene n's generator. Every scene draws from the one
// sequence of the single-screen generator, each from a place of its own:
// scene 0 (the primary's) starts at 1 as on one screen, scene n starts
// n x 0x9E3779B9 draws further on (about the period 2^32 over the golden
// ratio). The sixteen starts then lie more than 147 million draws apart
// along the period, hours of frames, and the distance between any two
// is no multiple of a large power of two: with this generator two places
// 2^k draws apart agree in their low k bits, and their numbers move
// almost alike.
uint32_t SceneSeed(int scene);
// The generator's state after `draws` draws from `state`.
uint32_t SceneRandomJump(uint32_t state, uint64_t draws);

// The layout for the monitors the system reports. Scenes: the primary
// first, then the others left to right, top to bottom; only monitors with
// an area count, and at most kMaxSceneMonitors get a scene (the primary
// always among them). With no monitor that has an area the layout is
// empty (count 0). Where monitors overlap, each shows its scene only on
// the largest rectangle that the monitors before it leave free (a mirrored
// monitor gets no scene), so no two scenes share a pixel.
void PlanDisplays(const MonitorInfo* monitors, int count, DisplayLayout* out);

// Whether two layouts put the same scenes at the same places.
bool SameLayout(const DisplayLayout& a, const DisplayLayout& b);

// A layout of one monitor of width x height at scale 1: the preview's
// area, and the full-screen display mode (which has the scene's size).
void PlanOneScreen(int width, int height, DisplayLayout* out);

// The system's monitors now, planned as above (display_layout_win32.cpp):
// each monitor's DPI as the system reports it for that monitor, else the
// system DPI; with no monitor reported, the primary screen alone.
void GatherDisplays(DisplayLayout* out);
