/*
 * Acts as a test client of an X server over one Xlib connection: it makes windows, reads pixels
 * back and sends events to other clients' windows. Requests that change something end in XSync, so
 * the server has handled them by the time the method returns and another client can rely on the
 * result. Answers runs its round trip on a second thread over the same connection, and that thread
 * may outlive the call. The methods that talk to the server need a display that opened.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace hack {
namespace {
Display* D(void* d) { return static_cast<Display*>(d); }

// Scales one colour channel to 0..255 by shifting the mask down to bit 0 and dividing by its
// largest value. With mask 0xF800 the shift is 11 and the maximum 31, so a field of 16 gives 16 *
// 255 / 31 = 131. A zero mask gives 0 instead of a division by zero.
int Component(unsigned long pixel, unsigned long mask) {
  int shift = 0;
  while (mask && !((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  return max ? static_cast<int>(((pixel & mask) >> shift) * 255 / max) : 0;
}
}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  // A round trip left over from Answers still uses the connection, so it has to end before the
  // display is closed.
  if (asked_.valid()) asked_.wait();
  if (display_) XCloseDisplay(D(display_));
}

unsigned long XClient::CreateWindow(int width, int height) {
  Display* d = D(display_);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0,
                                 WhitePixel(d, 0), WhitePixel(d, 0));
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

unsigned long XClient::CreateArgbWindow(int width, int height) {
  Display* d = D(display_);
  XVisualInfo vi{};
  // Without a 32-bit TrueColor visual there is no window, and the caller gets 0.
  if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &vi)) return 0;
  XSetWindowAttributes a{};
  // A window whose depth differs from its parent's needs its own colormap and border pixel; the
  // inherited defaults would end in BadMatch.
  a.colormap = XCreateColormap(d, DefaultRootWindow(d), vi.visual, AllocNone);
  a.border_pixel = 0;
  a.background_pixel = 0;
  Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 32, InputOutput,
                           vi.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

void XClient::Resize(unsigned long window, int width, int height) {
  XResizeWindow(D(display_), window, width, height);
  XSync(D(display_), False);
}

void XClient::SetResources(const std::string& text) {
  Display* d = D(display_);
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  XSync(d, False);
}

void XClient::Destroy(unsigned long window) {
  XDestroyWindow(D(display_), window);
  XSync(D(display_), False);
}

Rgb XClient::Screenshot() {
  Display* d = D(display_);
  XWindowAttributes wa{};
  XGetWindowAttributes(d, DefaultRootWindow(d), &wa);
  XImage* im = XGetImage(d, DefaultRootWindow(d), 0, 0, wa.width, wa.height, AllPlanes, ZPixmap);
  Rgb shot;
  if (!im) return shot;
  shot.width = wa.width;
  shot.height = wa.height;
  // Three bytes a pixel, rows from the top without padding; widened first so that the product is
  // not computed in int.
  shot.bytes.resize(static_cast<size_t>(wa.width) * wa.height * 3);
  for (int y = 0; y < wa.height; ++y)
    for (int x = 0; x < wa.width; ++x) {
      unsigned long p = XGetPixel(im, x, y);
      uint8_t* o = &shot.bytes[(static_cast<size_t>(y) * wa.width + x) * 3];
      o[0] = static_cast<uint8_t>(Component(p, wa.visual->red_mask));
      o[1] = static_cast<uint8_t>(Component(p, wa.visual->green_mask));
      o[2] = static_cast<uint8_t>(Component(p, wa.visual->blue_mask));
    }
  XDestroyImage(im);
  return shot;
}

// Returns raw pixels row by row, unscaled, so the top byte of a 32-bit window survives; empty when
// no image comes back.
std::vector<uint32_t> XClient::PixelValues(unsigned long window, int width, int height) {
  std::vector<uint32_t> values;
  XImage* im = XGetImage(D(display_), window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!im) return values;
  values.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) values.push_back(static_cast<uint32_t>(XGetPixel(im, x, y)));
  XDestroyImage(im);
  return values;
}

// Looks only at the root's direct children, so a window reparented into a frame is not found; 0
// when no title matches exactly.
unsigned long XClient::FindWindow(const std::string& name) {
  Display* d = D(display_);
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  unsigned long found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(d, children[i], &title) && title) {
      if (name == title) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

void XClient::SendKey(unsigned long window) {
  Display* d = D(display_);
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = d;
  e.xkey.window = window;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.keycode = XKeysymToKeycode(d, XK_space);
  e.xkey.same_screen = True;
  // With propagation on, the event climbs to an ancestor if no client selected key presses on the
  // window itself.
  XSendEvent(d, window, True, KeyPressMask, &e);
  XSync(d, False);
}

void XClient::SendClose(unsigned long window) {
  Display* d = D(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers to the client that created the window, whatever events it
  // selected.
  XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
}

bool XClient::Answers(int ms) {
  if (asked_.valid()) asked_.wait();
  // The async policy matters: a deferred task would never start under wait_for, which would then
  // never report ready.
  asked_ = std::async(std::launch::async, [d = D(display_)] { XSync(d, False); });
  return asked_.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

}  // namespace hack
