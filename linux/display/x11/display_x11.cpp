#include "display_x11.h"

// Before Xlib, whose macros (Below, None, Status) would meet its names.
#include "hack_dpi.h"
#include "hack_picture.h"
#include "scene/display_layout.h"
#include "scene/scaled_put.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct X11Display::X {
  Display* display = nullptr;
  Window window = 0;
  bool ownWindow = false;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  bool shmAllowed = true;
  bool shm = false;
  XShmSegmentInfo shmInfo{};
  ZeroedBytes plain;  // the image's pixels without shared memory
  Atom deleteWindow = 0;
  Atom protocols = 0;
  XFontStruct* font = nullptr;  // the corner text's, loaded when first shown
  bool fontTried = false;
  uint32_t table[256] = {};
  bool gone = false;
  std::vector<XRectangle> clip;  // a put's rectangles, kept between frames
  int completion = 0;    // the event type that says the server is done with a shared put
  int outstanding = 0;   // shared puts the server has not yet said it is done with
  bool framePut = false; // this frame has put something
};

namespace {

// X reports errors asynchronously; while a request that may fail is made,
// they are counted here instead of ending the program. Once the window has
// been found, an error that says it is no more (its destruction may come
// before the hack listens for it, and then no event tells) marks it gone.
int g_errors = 0;
unsigned long g_window = 0;
bool g_windowGone = false;
int CountError(Display*, XErrorEvent* e) {
  ++g_errors;
  if (g_window && e->resourceid == g_window &&
      (e->error_code == BadWindow || e->error_code == BadDrawable))
    g_windowGone = true;
  return 0;
}

// Bits per pixel of the server's images of a depth: 32 for depths 24, 30
// and 32, which the colour table fills.
int PixelBits(Display* d, int depth) {
  int count = 0, bits = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  if (formats) XFree(formats);
  return bits;
}

constexpr int kOwnWidth = 800;
constexpr int kOwnHeight = 600;

}  // namespace

bool X11Display::UsesShm() const { return x_ && x_->shm; }

std::string X11Display::Open(const HackOptions& options) {
  Close();
  x_ = new X;
  x_->shmAllowed = options.shm;
  g_window = 0;
  g_windowGone = false;
  Display* d = x_->display = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = std::getenv("DISPLAY");
    return std::string("cannot open the display \"") + (name ? name : "") + "\"";
  }
  // From here on, an X error never ends the program by itself.
  XSetErrorHandler(CountError);
  const int screen = DefaultScreen(d);
  XWindowAttributes wa{};
  if (options.target == HackTarget::OwnWindow) {
    x_->ownWindow = true;
    x_->window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kOwnWidth, kOwnHeight, 0,
                                     BlackPixel(d, screen), BlackPixel(d, screen));
    g_window = x_->window;
    XStoreName(d, x_->window, "Mipomipo");
    XClassHint hint{const_cast<char*>("mipo-saver"), const_cast<char*>("MipoSaver")};
    XSetClassHint(d, x_->window, &hint);
    x_->protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    x_->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, x_->window, &x_->deleteWindow, 1);
    XSelectInput(d, x_->window, KeyPressMask | StructureNotifyMask | ExposureMask);
    XMapWindow(d, x_->window);
    XGetWindowAttributes(d, x_->window, &wa);
  } else {
    x_->window = options.target == HackTarget::Root ? RootWindow(d, screen)
                                                    : static_cast<Window>(options.windowId);
    g_errors = 0;
    Status ok = XGetWindowAttributes(d, x_->window, &wa);
    XSync(d, False);
    if (!ok || g_errors) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%lx is not a window", options.windowId);
      return text;
    }
    g_window = x_->window;
    // Input is the business of whoever owns the window (xscreensaver); only
    // its size and its end matter here.
    XSelectInput(d, x_->window, StructureNotifyMask | ExposureMask);
  }
  x_->visual = wa.visual;
  x_->depth = wa.depth;
  if (wa.visual->c_class != TrueColor || PixelBits(d, wa.depth) != 32) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "the window's visual is not 24- or 32-bit TrueColor (depth %d, class %d)",
                  wa.depth, wa.visual->c_class);
    return text;
  }
  x_->gc = XCreateGC(d, x_->window, 0, nullptr);
  if (!MakeImage(wa.width, wa.height)) return failure_;
  scale_ = WholePixelScale(Dpi());
  return "";
}

HackOutput X11Display::Output(int) const {
  HackOutput out;
  out.width = width_;
  out.height = height_;
  out.scale = scale_;
  return out;
}

void X11Display::Wait(uint32_t ms) { poll(nullptr, 0, static_cast<int>(ms)); }

void X11Display::FreeImage() {
  if (!x_->image) return;
  if (x_->shm) {
    XShmDetach(x_->display, &x_->shmInfo);
    XSync(x_->display, False);
    DropCompletions();
    shmdt(x_->shmInfo.shmaddr);
    x_->shmInfo = XShmSegmentInfo{};
  }
  x_->image->data = nullptr;  // ours, not Xlib's to free
  XDestroyImage(x_->image);
  x_->image = nullptr;
  x_->shm = false;
}

bool X11Display::MakeImage(int width, int height) {
  FreeImage();
  failure_.clear();
  Display* d = x_->display;
  width_ = width < 1 ? 1 : width;
  height_ = height < 1 ? 1 : height;
  if (x_->shmAllowed && XShmQueryExtension(d)) {
    XImage* im = XShmCreateImage(d, x_->visual, x_->depth, ZPixmap, nullptr, &x_->shmInfo,
                                 width_, height_);
    if (im) {
      int id = shmget(IPC_PRIVATE, static_cast<size_t>(im->bytes_per_line) * im->height,
                      IPC_CREAT | 0600);
      void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
      bool attached = false;
      if (at != reinterpret_cast<void*>(-1)) {
        x_->shmInfo.shmid = id;
        x_->shmInfo.shmaddr = im->data = static_cast<char*>(at);
        x_->shmInfo.readOnly = False;
        // The server may refuse (a display on another machine): then the
        // plain image below is used.
        g_errors = 0;
        attached = XShmAttach(d, &x_->shmInfo);
        XSync(d, False);
        attached = attached && !g_errors;
        if (!attached) shmdt(at);
      }
      // Marked for removal now: the segment goes when both sides detach,
      // however the program ends.
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
      if (attached) {
        x_->image = im;
        x_->shm = true;
        x_->completion = XShmGetEventBase(d) + ShmCompletion;
        return true;
      }
      im->data = nullptr;
      XDestroyImage(im);
      x_->shmInfo = XShmSegmentInfo{};
    }
  }
  XImage* im = XCreateImage(d, x_->visual, x_->depth, ZPixmap, 0, nullptr, width_, height_, 32, 0);
  if (!im || im->bits_per_pixel != 32) {
    if (im) XDestroyImage(im);
    failure_ = "cannot make an image of the window's size";
    return false;
  }
  if (!x_->plain.Allocate(static_cast<size_t>(im->bytes_per_line) * im->height)) {
    XDestroyImage(im);
    failure_ = "not enough memory for a " + std::to_string(width_) + "x" + std::to_string(height_) +
               " picture";
    return false;
  }
  im->data = reinterpret_cast<char*>(x_->plain.Data());
  x_->image = im;
  return true;
}

void X11Display::Close() {
  if (!x_) return;
  if (x_->display) {
    FreeImage();
    if (x_->font) XFreeFont(x_->display, x_->font);
    if (x_->gc) XFreeGC(x_->display, x_->gc);
    if (x_->ownWindow && x_->window) XDestroyWindow(x_->display, x_->window);
    XCloseDisplay(x_->display);
  }
  delete x_;
  x_ = nullptr;
}

bool X11Display::HandleEvents() {
  Display* d = x_->display;
  if (g_windowGone) return false;
  int newWidth = width_, newHeight = height_;
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (x_->shm && e.type == x_->completion) {
      if (x_->outstanding > 0) --x_->outstanding;
      continue;
    }
    if (e.xany.window != x_->window) continue;
    switch (e.type) {
      case KeyPress:
        if (x_->ownWindow) return false;
        break;
      case ClientMessage:
        if (x_->ownWindow && e.xclient.message_type == x_->protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == x_->deleteWindow)
          return false;
        break;
      case Expose:
        exposed_ = true;
        break;
      case ConfigureNotify:
        newWidth = e.xconfigure.width;
        newHeight = e.xconfigure.height;
        break;
      case DestroyNotify:
        x_->gone = true;
        return false;
      default:
        break;
    }
  }
  // Only the last size of a burst of changes is taken.
  if (newWidth != width_ || newHeight != height_) MakeImage(newWidth, newHeight);
  return x_->image != nullptr && !g_windowGone;
}

void X11Display::SetColours(const uint8_t* colourTable) {
  const PixelMasks masks{static_cast<uint32_t>(x_->visual->red_mask),
                         static_cast<uint32_t>(x_->visual->green_mask),
                         static_cast<uint32_t>(x_->visual->blue_mask), x_->depth};
  const bool hostLsb = [] {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
  }();
  const bool serverLsb = ImageByteOrder(x_->display) == LSBFirst;
  MapColourTable(colourTable, masks, hostLsb != serverLsb, x_->table);
}

int X11Display::Dpi() const {
  Display* d = x_->display;
  if (const int dpi = DpiFromResources(XResourceManagerString(d))) return dpi;
  // The monitor under the window's centre, in root coordinates.
  int cx = 0, cy = 0;
  Window child = 0;
  XTranslateCoordinates(d, x_->window, DefaultRootWindow(d), width_ / 2, height_ / 2, &cx, &cy, &child);
  int event = 0, error = 0, count = 0, dpi = 0;
  if (!XRRQueryExtension(d, &event, &error)) return 96;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  for (int i = 0; i < count && !dpi; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height)
      dpi = DpiFromSize(m.width, m.mwidth);
  }
  if (monitors) XRRFreeMonitors(monitors);
  return dpi ? dpi : 96;
}

void X11Display::Put(const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x,
                      int y, int scale) {
  XImage* im = x_->image;
  if (!im) return;
  // The frame's first put: the image is written again only once the server
  // is done with the last frame's (by now it mostly has said so). Puts of
  // one frame write apart from each other, so they need not wait.
  if (!x_->framePut) {
    x_->framePut = true;
    AwaitPuts();
  }
  const PixelTarget target{reinterpret_cast<uint32_t*>(im->data), im->bytes_per_line / 4, width_,
                           height_};
  // Each request costs the server about as much as copying thousands of
  // pixels, so the rectangles go as one request: their bounding box,
  // clipped to them. (The image always holds the whole current picture:
  // the clip only saves copying.)
  std::vector<XRectangle>& clip = x_->clip;
  clip.clear();
  ScreenRect box{};
  for (int i = 0; i < count; ++i) {
    const ScreenRect r = PutScaled(indices, stride, rects[i], x, y, scale, x_->table, target);
    if (r.Empty()) continue;
    box = box.Empty() ? r
                      : ScreenRect{std::min(box.left, r.left), std::min(box.top, r.top),
                                   std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
    clip.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                              static_cast<unsigned short>(r.Width()),
                              static_cast<unsigned short>(r.Height())});
  }
  if (box.Empty()) return;
  const bool clipped = clip.size() > 1;
  if (clipped)
    XSetClipRectangles(x_->display, x_->gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
  if (x_->shm) {
    XShmPutImage(x_->display, x_->window, x_->gc, im, box.left, box.top, box.left, box.top,
                 box.Width(), box.Height(), True);
    ++x_->outstanding;
  } else {
    XPutImage(x_->display, x_->window, x_->gc, im, box.left, box.top, box.left, box.top, box.Width(),
              box.Height());
  }
  if (clipped) XSetClipMask(x_->display, x_->gc, None);
}

void X11Display::ShowCornerText(const std::string* lines, int count, int scale) {
  Display* d = x_->display;
  if (!x_->fontTried) {
    x_->fontTried = true;
    // The misc-fixed faces every X server has, larger on a dense screen.
    for (const char* name : {scale >= 2 ? "12x24" : "9x15", "fixed"})
      if ((x_->font = XLoadQueryFont(d, name)) != nullptr) break;
  }
  if (!x_->font || count <= 0) return;
  const int line = x_->font->ascent + x_->font->descent;
  const int pad = 4 * scale, margin = 10 * scale;
  int width = 0;
  for (int i = 0; i < count; ++i)
    width = std::max(width, XTextWidth(x_->font, lines[i].data(), static_cast<int>(lines[i].size())));
  const int boxHeight = count * line + 2 * pad;
  const int top = height_ - margin - boxHeight;
  // White and black of the visual, opaque where it has alpha.
  const uint32_t colours = static_cast<uint32_t>(x_->visual->red_mask | x_->visual->green_mask |
                                                 x_->visual->blue_mask);
  const uint32_t alpha = (x_->depth >= 32 ? 0xFFFFFFFFu : (1u << x_->depth) - 1) & ~colours;
  XSetFont(d, x_->gc, x_->font->fid);
  XSetForeground(d, x_->gc, alpha);
  XFillRectangle(d, x_->window, x_->gc, margin, top, static_cast<unsigned>(width + 2 * pad),
                 static_cast<unsigned>(boxHeight));
  XSetForeground(d, x_->gc, colours | alpha);
  for (int i = 0; i < count; ++i)
    XDrawString(d, x_->window, x_->gc, margin + pad, top + pad + i * line + x_->font->ascent,
                lines[i].data(), static_cast<int>(lines[i].size()));
}

void X11Display::EndFrame() {
  // Sent, not waited for: a round trip a frame would wake the hack twice a
  // frame instead of once.
  XFlush(x_->display);
  x_->framePut = false;
}

void X11Display::DropCompletions() {
  XEvent e;
  while (x_->outstanding > 0 && XCheckTypedEvent(x_->display, x_->completion, &e)) --x_->outstanding;
}

void X11Display::AwaitPuts() {
  if (x_->outstanding == 0) return;
  DropCompletions();
  if (x_->outstanding == 0) return;
  // Not yet answered: once the server has answered a request sent after
  // them it is done with them (a put that failed sends no completion).
  XSync(x_->display, False);
  DropCompletions();
  x_->outstanding = 0;
}

bool X11Display::SaveWindow(const std::string& path) {
  Display* d = x_->display;
  g_errors = 0;
  XImage* im = XGetImage(d, x_->window, 0, 0, width_, height_, AllPlanes, ZPixmap);
  XSync(d, False);
  if (!im || g_errors) {
    if (im) XDestroyImage(im);
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    XDestroyImage(im);
    return false;
  }
  std::fprintf(f, "P6\n%d %d\n255\n", width_, height_);
  auto component = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !((mask >> shift) & 1)) ++shift;
    unsigned long v = (pixel & mask) >> shift, max = mask >> shift;
    return static_cast<uint8_t>(max ? v * 255 / max : 0);
  };
  std::vector<uint8_t> row(static_cast<size_t>(width_) * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      unsigned long p = XGetPixel(im, x, y);
      row[3 * x] = component(p, x_->visual->red_mask);
      row[3 * x + 1] = component(p, x_->visual->green_mask);
      row[3 * x + 2] = component(p, x_->visual->blue_mask);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  XDestroyImage(im);
  return std::fclose(f) == 0;
}
