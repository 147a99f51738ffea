// The hack's X11 side: the window it draws into (its own, the root, or one
// named by id), an image of the window's size (in shared memory when the
// server offers MIT-SHM), and the window's events.
#pragma once

#include <cstdint>
#include <string>

#include "dibra/surface_view.h"
#include "hack_display.h"
#include "hack_options.h"

class X11Display : public HackDisplay {
 public:
  X11Display() = default;
  ~X11Display() override { Close(); }
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // Opens the display and the window, checks its visual and makes the
  // image. "" or a one-line error.
  std::string Open(const HackOptions& options) override;
  void Close();

  // The seam: the window is the one output, its scale the screen's
  // whole-pixel scale (from Dpi(), read once when opened).
  int OutputCount() const override { return 1; }
  HackOutput Output(int) const override;
  bool TakeExposed(int) override { return TakeExposed(); }
  void Put(int, const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x, int y,
           int scale) override {
    Put(indices, stride, rects, count, x, y, scale);
  }
  void ShowCornerText(int, const std::string* lines, int count, int scale) override {
    ShowCornerText(lines, count, scale);
  }
  void EndFrame(int) override { EndFrame(); }
  bool SaveFrame(int, const std::string& path) override { return SaveWindow(path); }
  // X events wait for the next frame: waking for each of them, such as the
  // server's word that it is done with a frame's image, would wake the
  // hack twice a frame.
  void Wait(uint32_t ms) override;

  // The window's current size.
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool UsesShm() const;

  // Handles the events that came in. False when the hack should end: a key
  // press or the close button of its own window, the window is gone, or
  // no image of its new size could be made (then Failure() says why).
  bool HandleEvents() override;
  // Whether the window lost pixels (an Expose came) since the last call.
  bool TakeExposed() {
    const bool e = exposed_;
    exposed_ = false;
    return e;
  }
  // Why the image could not be made, or "".
  const std::string& Failure() const override { return failure_; }

  // The screen's DPI as the desktop states it: the Xft.dpi resource where
  // set, else the physical size XRandR gives for the monitor under the
  // window's centre, else 96.
  int Dpi() const;

  // Builds 256 pixel values from a DAR colour table for the visual.
  void SetColours(const uint8_t* colourTable) override;
  // Puts rectangles of an 8-bit buffer (top-down rows `stride` bytes
  // apart) on the window: each rectangle r shows at (x + r.left * scale,
  // y + r.top * scale), scale times its size, cut to the window.
  void Put(const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x, int y,
           int scale);
  // Writes lines of text in the lower left corner, white on a black box,
  // over what was put (the frame-rate display); `scale` sizes the font.
  void ShowCornerText(const std::string* lines, int count, int scale);
  // Ends a frame's puts: sends them to the server. The shared image is
  // written again only once the server has said it is done with them: the
  // next frame's first put waits for that.
  void EndFrame();
  // Reads the window back from the server and saves it as a binary PPM.
  bool SaveWindow(const std::string& path);

 private:
  bool MakeImage(int width, int height);
  void FreeImage();
  // Takes the server's word that it is done with shared puts from the
  // queue; waits for it when it has not come.
  void DropCompletions();
  void AwaitPuts();

  struct X;  // the Xlib objects, kept out of this header (Xlib's macros)
  X* x_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::string failure_;
  bool exposed_ = false;
  int scale_ = 1;
};
