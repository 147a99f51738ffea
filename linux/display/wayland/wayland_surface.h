// One surface of the Wayland saver: its role (the overlay on one output, a
// full-screen window on one output where the compositor has no layer
// shell, or an ordinary window), its two shared-memory buffers, and how a
// frame reaches it: the changed rectangles drawn into a buffer the
// compositor does not hold, damaged, and committed with a frame callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dibra/surface_view.h"
#include "hack_display.h"
#include "scene/display_layout.h"

struct wl_buffer;
struct wl_callback;
struct wl_output;
struct wl_surface;
struct WaylandGlobals;

// What a surface tells its owner.
class SurfaceEvents {
 public:
  virtual ~SurfaceEvents() = default;
  // The compositor gave the surface this size in surface pixels.
  virtual void Configured(int width, int height) = 0;
  // The compositor closed the surface (it shows no more).
  virtual void Closed() = 0;
  // The compositor's preferred fractional scale, in 120ths.
  virtual void PreferredScale(uint32_t scale120) = 0;
};

enum class SurfaceRole { Overlay, FullScreen, Window };

class WaylandSurface {
 public:
  // Makes the surface with its role on `output` (null for a window) and
  // commits it without a buffer; the size comes with the compositor's
  // configure.
  WaylandSurface(WaylandGlobals& g, SurfaceRole role, wl_output* output, SurfaceEvents* events);
  ~WaylandSurface();
  WaylandSurface(const WaylandSurface&) = delete;
  WaylandSurface& operator=(const WaylandSurface&) = delete;

  wl_surface* Surface() const { return surface_; }

  // Whether a frame may be drawn now for a picture of device.width x
  // device.height pixels shown at bufferScale (with a fractional scale:
  // buffer scale 1 and a viewport of viewWidth x viewHeight): the
  // compositor has configured the surface and asked for the next frame,
  // and one of the two buffers is free (made anew at a new size). Picks
  // the buffer the frame goes into.
  bool Ready(const HackOutput& device, int bufferScale, int viewWidth, int viewHeight);
  // The buffer the frame goes into has none of the picture (new, or
  // resized): the whole picture is put.
  bool TakeExposed();
  void Put(const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x, int y, int scale);
  void ShowCornerText(const std::string* lines, int count, int scale);
  // Attaches the frame's buffer with the damage of what was drawn, asks
  // for a frame callback and commits. Nothing is sent when nothing changed.
  void EndFrame();
  // Saves the last frame committed as a binary PPM.
  bool Save(const std::string& path) const;
  // The frame asked for at the last commit has not come for `ms`, now
  // being nowMs on the monotonic clock: the compositor shows the surface
  // nowhere (its output off, the surface hidden under a lock screen or
  // another workspace).
  bool Unasked(uint64_t nowMs, uint64_t ms) const { return frame_ && nowMs - frameAskedMs_ >= ms; }

  // Protocol callbacks (the listeners are plain functions).
  void OnConfigure(uint32_t serial, int width, int height, bool layer);
  void OnToplevelSize(int width, int height);
  void OnClosed() { events_->Closed(); }
  void OnPreferredScale(uint32_t scale120) { events_->PreferredScale(scale120); }
  void OnFrameDone();
  void OnRelease(wl_buffer* buffer);

 private:
  // A rectangle of the picture put in an earlier frame, kept for the
  // buffer that has not had it yet.
  struct Pending {
    SurfaceRect rect;
    int x, y, scale;
  };
  struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;            // the compositor holds it
    bool whole = true;            // holds none of the picture yet
    std::vector<Pending> pending; // put since it was last drawn into
    std::vector<ScreenRect> damage;  // this frame's, in buffer pixels
  };
  bool MakeBuffer(Buffer& b, int width, int height);
  void FreeBuffer(Buffer& b);
  void Draw(Buffer& b, const uint8_t* indices, int stride, const Pending& p);

  WaylandGlobals& g_;
  SurfaceEvents* events_;
  SurfaceRole role_;
  wl_surface* surface_ = nullptr;
  struct Roles;  // the role objects, kept out of this header
  Roles* roles_ = nullptr;
  bool configured_ = false;
  uint32_t ackSerial_ = 0;
  bool mustAck_ = false;
  int toplevelWidth_ = 0, toplevelHeight_ = 0;
  wl_callback* frame_ = nullptr;  // the frame callback asked for, until done
  uint64_t frameAskedMs_ = 0;      // when it was asked for
  Buffer buffers_[2];
  int current_ = -1;  // the buffer this frame draws into
  int last_ = -1;     // the buffer last committed
  int bufferScale_ = 1;
  int viewWidth_ = 0, viewHeight_ = 0;
  bool scaleSent_ = false;
  bool framePut_ = false;
  ScreenRect textBox_{};
};
