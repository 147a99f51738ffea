// What the hack's frame loop needs from whatever shows its picture: the
// outputs with their sizes and scales, the changed rectangles put on one,
// the end of its frame, the events that end the saver, a frame saved to a
// file and the -fps text. X11 (one window) and Wayland (a surface on every
// output) each implement it; the loop, the pictures, the music and the
// options do not know which one runs.
#pragma once

#include <cstdint>
#include <string>

#include "dibra/surface_view.h"
#include "hack_options.h"

// One output the picture shows on.
struct HackOutput {
  uint32_t id = 0;    // the same for as long as the output is there
  int width = 0;      // its surface, in device pixels
  int height = 0;
  int scale = 1;      // the whole-pixel scale k the display gives it
  std::string name;   // "" where the display has only one output
  bool on = true;     // powered; an output that is off is not drawn on
};

class HackDisplay {
 public:
  virtual ~HackDisplay() = default;

  // Connects and makes the surfaces. "" or a one-line error.
  virtual std::string Open(const HackOptions& options) = 0;
  // Builds the 256 pixel values of a DAR colour table.
  virtual void SetColours(const uint8_t* colourTable) = 0;

  // Handles the events that came in. False when the saver should end
  // (input, the window or every surface gone, or a failure: Failure()).
  virtual bool HandleEvents() = 0;
  // Sleeps up to ms; a display whose events drive the drawing wakes for
  // them. A signal cuts the sleep short.
  virtual void Wait(uint32_t ms) = 0;
  // Why the display cannot go on, or "".
  virtual const std::string& Failure() const = 0;
  // Nobody can see the picture (every output powered off, or no output
  // has asked for a frame for a second): nothing is drawn and nothing
  // sounds.
  virtual bool Resting() const { return false; }

  virtual int OutputCount() const = 0;
  virtual HackOutput Output(int i) const = 0;
  // Whether output i may take a frame now: the compositor asked for one
  // and a buffer is free.
  virtual bool Ready(int i) { return i >= 0; }
  // Whether output i lost its pixels since the last call (then the whole
  // picture is put).
  virtual bool TakeExposed(int i) = 0;
  // Puts rectangles of an 8-bit buffer (top-down rows `stride` bytes
  // apart) on output i: each rectangle r shows at (x + r.left * scale,
  // y + r.top * scale), scale times its size, cut to the output.
  virtual void Put(int i, const uint8_t* indices, int stride, const SurfaceRect* rects, int count,
                   int x, int y, int scale) = 0;
  // Writes lines of text in output i's lower left corner, white on a black
  // box, over what was put (the frame-rate display).
  virtual void ShowCornerText(int i, const std::string* lines, int count, int scale) = 0;
  // Ends output i's frame: what was put goes to the screen.
  virtual void EndFrame(int i) = 0;
  // Saves what output i shows as a binary PPM.
  virtual bool SaveFrame(int i, const std::string& path) = 0;
};

// Which display runs: -x11 or -wayland when given; else Wayland when
// WAYLAND_DISPLAY is set and no X window was named (-root, -window-id,
// XSCREENSAVER_WINDOW); else X11.
enum class HackDisplayKind { X11, Wayland };
HackDisplayKind ChooseDisplay(const HackOptions& options, const char* waylandDisplay);

// Where -dump-frame saves an output's frame: the file as named for an
// output without a name, else the name put before the file's extension
// ("frame.ppm" and "DP-1" give "frame-DP-1.ppm").
std::string FramePath(const std::string& file, const std::string& outputName);
