// The tests' own X connection: windows for the hack to draw into,
// screenshots, and the events a user would send. Xlib stays inside
// x_client.cpp.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "hack_harness.h"

namespace hack {

class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Ok() const { return display_ != nullptr; }
  // A mapped top-level window at (0, 0); lives as long as this connection.
  unsigned long CreateWindow(int width, int height);
  // The same with a 32-bit TrueColor visual whose top byte is alpha (a
  // compositor's ARGB window); 0 when the server has none.
  unsigned long CreateArgbWindow(int width, int height);
  void Resize(unsigned long window, int width, int height);
  // Sets the screen's resource database (what xrdb would leave), which
  // clients read when they connect.
  void SetResources(const std::string& text);
  void Destroy(unsigned long window);
  // The root window's picture (the screen).
  Rgb Screenshot();
  // The window's pixel values as the server holds them, rows top-down.
  std::vector<uint32_t> PixelValues(unsigned long window, int width, int height);
  // A top-level window titled `name`, or 0.
  unsigned long FindWindow(const std::string& name);
  void SendKey(unsigned long window);
  void SendClose(unsigned long window);
  // Whether the server answers a round trip on this connection within ms.
  // When it does not, the question stays open in a thread of its own, and
  // the connection is used again (or closed) only once it is answered.
  bool Answers(int ms);

 private:
  void* display_ = nullptr;
  std::future<void> asked_;  // Answers()'s round trip
};

}  // namespace hack
