// The hack's X11 side: the window it draws into (its own, the root, or one
// named by id), an image of the window's size (in shared memory when the
// server offers MIT-SHM), and the window's events.
#pragma once

#include <cstdint>
#include <string>

#include "hack_options.h"

class HackDisplay {
 public:
  HackDisplay() = default;
  ~HackDisplay() { Close(); }
  HackDisplay(const HackDisplay&) = delete;
  HackDisplay& operator=(const HackDisplay&) = delete;

  // Opens the display and the window, checks its visual and makes the
  // image. "" or a one-line error.
  std::string Open(const HackOptions& options);
  void Close();

  // The window's current size.
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The file descriptor of the X connection, to wait on.
  int Fd() const;
  bool UsesShm() const;

  // Handles the events that came in. False when the hack should end: a key
  // press or the close button of its own window, the window is gone, or
  // no image of its new size could be made (then Failure() says why).
  bool HandleEvents();
  // Why the image could not be made, or "".
  const std::string& Failure() const { return failure_; }

  // Builds 256 pixel values from a DAR colour table for the visual.
  void SetColours(const uint8_t* colourTable);
  // Shows a top-down 8-bit picture of the window's size (as it was when the
  // picture was made; a picture of another size is cut or padded).
  void Present(const uint8_t* pixels, int width, int height);
  // Reads the window back from the server and saves it as a binary PPM.
  bool SaveWindow(const std::string& path);

 private:
  bool MakeImage(int width, int height);
  void FreeImage();

  struct X;  // the Xlib objects, kept out of this header (Xlib's macros)
  X* x_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::string failure_;
};
