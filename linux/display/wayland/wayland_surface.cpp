/*
 * Shows the picture on one Wayland surface through two shared-memory buffers. The compositor's
 * configure event must come first; after that a frame is Ready, any number of Put and
 * ShowCornerText calls, then EndFrame. Ready picks a free buffer as current_, and EndFrame commits
 * it and makes it last_. Each buffer holds a list of the rectangles it missed while the other was
 * drawn, so a frame repaints only what changed. The frame callback holds back the next Ready until
 * the compositor wants another frame.
 */
#include "wayland_surface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "corner_text.h"
#include "scene/scaled_put.h"
#include "wayland_globals.h"

// Either layer is set, or xdg and toplevel are, depending on the role. viewport and fractional are
// set together or not at all.
struct WaylandSurface::Roles {
  zwlr_layer_surface_v1* layer = nullptr;
  xdg_surface* xdg = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional = nullptr;
};

namespace {

void LayerConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
  static_cast<WaylandSurface*>(data)->OnConfigure(serial, static_cast<int>(width), static_cast<int>(height),
                                                  true);
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<WaylandSurface*>(data)->OnClosed(); }
const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

void XdgConfigure(void* data, xdg_surface*, uint32_t serial) {
  // This event has no size of its own. The zeros are ignored, and the size that OnToplevelSize
  // stored just before is used.
  static_cast<WaylandSurface*>(data)->OnConfigure(serial, 0, 0, false);
}
const xdg_surface_listener kXdgSurfaceListener = {XdgConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  static_cast<WaylandSurface*>(data)->OnToplevelSize(width, height);
}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<WaylandSurface*>(data)->OnClosed(); }
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                                 ToplevelCapabilities};

void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  static_cast<WaylandSurface*>(data)->OnPreferredScale(scale);
}
const wp_fractional_scale_v1_listener kFractionalListener = {PreferredScale};

void FrameDone(void* data, wl_callback*, uint32_t) { static_cast<WaylandSurface*>(data)->OnFrameDone(); }
const wl_callback_listener kFrameListener = {FrameDone};

void BufferRelease(void* data, wl_buffer* buffer) { static_cast<WaylandSurface*>(data)->OnRelease(buffer); }
const wl_buffer_listener kBufferListener = {BufferRelease};

// The compositor pays for each damaged rectangle of a frame (it unites
// them into its own damage and composites each apart) far more than for
// the pixels in them: the frame's rectangles go as at most this many, each
// one taking in the next where that adds the fewest pixels.
constexpr size_t kMaxDamage = 8;

ScreenRect Bounds(const ScreenRect& a, const ScreenRect& b) {
  return ScreenRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}
// Widened before multiplying, so that large rectangles don't overflow an int.
long long Area(const ScreenRect& r) { return static_cast<long long>(r.Width()) * r.Height(); }

void MergeDamage(std::vector<ScreenRect>* damage) {
  std::vector<ScreenRect>& d = *damage;
  if (d.size() <= kMaxDamage) return;
  // The first eight rectangles are the seeds. Take seeds (0,0)-(10,10) and (100,0)-(110,10) and a
  // new one (10,0)-(20,10): joining the first adds 200 - 100 = 100 pixels, the second 1000 - 100 =
  // 900, so the first grows. The result covers every rectangle given, and may cover more.
  for (size_t i = kMaxDamage; i < d.size(); ++i) {
    size_t best = 0;
    // -1 means no candidate yet; a real value can't be negative, as the bounds contain d[j].
    long long least = -1;
    for (size_t j = 0; j < kMaxDamage; ++j) {
      const long long added = Area(Bounds(d[j], d[i])) - Area(d[j]);
      if (least < 0 || added < least) {
        least = added;
        best = j;
      }
    }
    d[best] = Bounds(d[best], d[i]);
  }
  d.resize(kMaxDamage);
}

// An ordinary window's size until the compositor says otherwise.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

}  // namespace

WaylandSurface::WaylandSurface(WaylandGlobals& g, SurfaceRole role, wl_output* output, SurfaceEvents* events)
    : g_(g), events_(events), role_(role), roles_(new Roles) {
  surface_ = wl_compositor_create_surface(g.compositor);
  // A fractional scale needs both: the buffer has device pixels at buffer scale 1, and the
  // viewport maps it to the surface size.
  if (g.fractional && g.viewporter) {
    roles_->viewport = wp_viewporter_get_viewport(g.viewporter, surface_);
    roles_->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(g.fractional, surface_);
    wp_fractional_scale_v1_add_listener(roles_->fractional, &kFractionalListener, this);
  }
  if (role == SurfaceRole::Overlay) {
    // Above everything, panels included, on all of its output, and the
    // keyboard's alone while it shows.
    roles_->layer = zwlr_layer_shell_v1_get_layer_surface(g.layerShell, surface_, output,
                                                          ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "mipo-saver");
    zwlr_layer_surface_v1_add_listener(roles_->layer, &kLayerListener, this);
    // Size 0 by 0 asks the compositor to choose. The protocol allows that only with opposite edges
    // anchored, hence all four below.
    zwlr_layer_surface_v1_set_size(roles_->layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(roles_->layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1 ignores the space that panels reserve; 0 would have the surface moved clear of them.
    zwlr_layer_surface_v1_set_exclusive_zone(roles_->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(roles_->layer,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  } else {
    roles_->xdg = xdg_wm_base_get_xdg_surface(g.wmBase, surface_);
    xdg_surface_add_listener(roles_->xdg, &kXdgSurfaceListener, this);
    roles_->toplevel = xdg_surface_get_toplevel(roles_->xdg);
    xdg_toplevel_add_listener(roles_->toplevel, &kToplevelListener, this);
    xdg_toplevel_set_title(roles_->toplevel, "Mipomipo");
    xdg_toplevel_set_app_id(roles_->toplevel, "mipo-saver");
    if (role == SurfaceRole::FullScreen) xdg_toplevel_set_fullscreen(roles_->toplevel, output);
  }
  // This first commit must carry no buffer. It asks for the initial configure event, and a buffer
  // attached before that is answered is a protocol error.
  wl_surface_commit(surface_);
}

WaylandSurface::~WaylandSurface() {
  // The protocol wants the role objects gone before their wl_surface, and the toplevel before its
  // xdg_surface. Destroying a waiting frame callback keeps it from calling into a dead object.
  for (Buffer& b : buffers_) FreeBuffer(b);
  if (frame_) wl_callback_destroy(frame_);
  if (roles_->fractional) wp_fractional_scale_v1_destroy(roles_->fractional);
  if (roles_->viewport) wp_viewport_destroy(roles_->viewport);
  if (roles_->layer) zwlr_layer_surface_v1_destroy(roles_->layer);
  if (roles_->toplevel) xdg_toplevel_destroy(roles_->toplevel);
  if (roles_->xdg) xdg_surface_destroy(roles_->xdg);
  delete roles_;
  if (surface_) wl_surface_destroy(surface_);
}

void WaylandSurface::OnConfigure(uint32_t serial, int width, int height, bool layer) {
  ackSerial_ = serial;
  mustAck_ = true;
  if (layer) {
    // The acknowledgement has to precede the commit that answers this configure, so it is sent at
    // once, before the new size is reported.
    zwlr_layer_surface_v1_ack_configure(roles_->layer, serial);
    events_->Configured(width, height);
  } else {
    xdg_surface_ack_configure(roles_->xdg, serial);
    // 0 leaves the size to the client: an ordinary window keeps the one it
    // has.
    if (toplevelWidth_ > 0 && toplevelHeight_ > 0) {
      events_->Configured(toplevelWidth_, toplevelHeight_);
    } else if (!configured_) {
      events_->Configured(kWindowWidth, kWindowHeight);
    }
  }
  mustAck_ = false;
  configured_ = true;
}

// Only stored here: the size takes effect when the xdg_surface configure closes the group. 1280 by
// 720 followed by that event reports Configured(1280, 720).
void WaylandSurface::OnToplevelSize(int width, int height) {
  toplevelWidth_ = width;
  toplevelHeight_ = height;
}

void WaylandSurface::OnFrameDone() {
  // The callback fires once. Clearing frame_ is what lets Ready accept the next frame.
  if (frame_) wl_callback_destroy(frame_);
  frame_ = nullptr;
}

// A buffer may be written again only after this event, since until then the compositor may be
// reading its memory.
void WaylandSurface::OnRelease(wl_buffer* buffer) {
  for (Buffer& b : buffers_)
    if (b.buffer == buffer) b.busy = false;
}

bool WaylandSurface::MakeBuffer(Buffer& b, int width, int height) {
  FreeBuffer(b);
  // Four bytes a pixel with no padding: 1920 by 1080 gives a stride of 7680 and 8294400 bytes.
  const int stride = width * 4;
  const size_t bytes = static_cast<size_t>(stride) * height;
  const int fd = memfd_create("mipo-saver", MFD_CLOEXEC);
  if (fd < 0) return false;
  // A new memfd has length 0, and touching a mapping beyond the file's end raises SIGBUS, so it
  // gets its size before it is mapped.
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return false;
  }
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(g_.shm, fd, static_cast<int32_t>(bytes));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and the mapping outlasts its descriptor, so both can
  // go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b.buffer, &kBufferListener, this);
  b.pixels = static_cast<uint32_t*>(map);
  b.bytes = bytes;
  b.width = width;
  b.height = height;
  b.busy = false;
  // The new memory holds no picture yet, so this buffer must be painted in full and has no use for
  // a list of missed rectangles.
  b.whole = true;
  b.pending.clear();
  return true;
}

void WaylandSurface::FreeBuffer(Buffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.pixels) munmap(b.pixels, b.bytes);
  // Resetting every field makes a second call harmless and lets Ready see the slot as empty.
  b = Buffer{};
}

bool WaylandSurface::Ready(const HackOutput& device, int bufferScale, int viewWidth, int viewHeight) {
  // False means no frame this time. An unanswered frame callback is one such case, and it keeps
  // drawing to the compositor's pace.
  if (!configured_ || frame_ || device.width < 1 || device.height < 1) return false;
  if (bufferScale != bufferScale_ || viewWidth != viewWidth_ || viewHeight != viewHeight_) {
    bufferScale_ = bufferScale;
    viewWidth_ = viewWidth;
    viewHeight_ = viewHeight;
    // Only noted here. EndFrame sends the new scale in the same commit as the buffer sized for it,
    // so the compositor doesn't pair one with the other's old value.
    scaleSent_ = false;
  }
  // A new size: both buffers go (the compositor may still read one it
  // holds; destroying it is allowed and keeps what it shows until the
  // next commit).
  for (Buffer& b : buffers_)
    if (b.buffer && (b.width != device.width || b.height != device.height)) FreeBuffer(b);
  // The buffer last committed when the compositor is done with it (it then
  // lacks nothing), else the other one when free.
  current_ = -1;
  // With last_ = 1 the order is 1, 0; before any commit last_ is -1 and the order is 0, 1.
  const int order[2] = {last_ >= 0 ? last_ : 0, last_ >= 0 ? 1 - last_ : 1};
  for (int i : order) {
    Buffer& b = buffers_[i];
    if (b.buffer && b.busy) continue;
    if (!b.buffer && !MakeBuffer(b, device.width, device.height)) continue;
    current_ = i;
    break;
  }
  // Both buffers are still held, or none could be made; the caller can try again later.
  if (current_ < 0) return false;
  buffers_[current_].damage.clear();
  framePut_ = false;
  return true;
}

// Despite its name this leaves the flag set; the frame's first Put clears it. Ask between Ready
// and that Put, and when it is true, put the entire picture.
bool WaylandSurface::TakeExposed() { return current_ >= 0 && buffers_[current_].whole; }

void WaylandSurface::Draw(Buffer& b, const uint8_t* indices, int stride, const Pending& p) {
  const PixelTarget target{b.pixels, b.width, b.width, b.height};
  const ScreenRect r = PutScaled(indices, stride, p.rect, p.x, p.y, p.scale, g_.colours, target);
  // An empty result leaves no damage, and a frame with no damage at all isn't sent.
  if (!r.Empty()) b.damage.push_back(r);
}

void WaylandSurface::Put(const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x, int y,
                         int scale) {
  if (current_ < 0) return;
  Buffer& b = buffers_[current_];
  Buffer& other = buffers_[1 - current_];
  // Runs once a frame, before any new rectangle. A buffer marked whole skips the catch-up, because
  // the caller is painting all of it anyway.
  if (!framePut_) {
    framePut_ = true;
    // What changed in the frames this buffer missed, from the picture as
    // it is now.
    if (!b.whole)
      for (const Pending& p : b.pending) Draw(b, indices, stride, p);
    b.pending.clear();
    b.whole = false;
  }
  for (int i = 0; i < count; ++i) {
    const Pending p{rects[i], x, y, scale};
    Draw(b, indices, stride, p);
    // The other buffer gets it when next drawn into; once it has missed
    // too much, it is drawn whole again.
    if (other.buffer && !other.whole) {
      // The 4097th missed rectangle drops the list and marks the buffer whole. Nothing more is
      // recorded for it until it has been repainted, which bounds the list's memory.
      if (other.pending.size() < 4096) {
        other.pending.push_back(p);
      } else {
        other.whole = true;
        other.pending.clear();
      }
    }
  }
}

void WaylandSurface::ShowCornerText(const std::string* lines, int count, int scale) {
  if (current_ < 0) return;
  Buffer& b = buffers_[current_];
  const PixelTarget target{b.pixels, b.width, b.width, b.height};
  // The text goes into this buffer alone and isn't recorded for the other one, so text that should
  // stay has to be drawn in each frame.
  const ScreenRect box = DrawCornerText(target, lines, count, scale, 0x000000u, 0xFFFFFFu);
  if (!box.Empty()) b.damage.push_back(box);
}

void WaylandSurface::EndFrame() {
  if (current_ < 0) return;
  Buffer& b = buffers_[current_];
  // No commit means no frame callback either, so the next Ready isn't held back, and last_ still
  // names the buffer on show.
  if (b.damage.empty()) return;  // nothing changed: nothing to send
  if (!scaleSent_) {
    wl_surface_set_buffer_scale(surface_, bufferScale_);
    if (roles_->viewport) {
      if (viewWidth_ > 0 && viewHeight_ > 0) {
        wp_viewport_set_destination(roles_->viewport, viewWidth_, viewHeight_);
      } else {
        // -1 by -1 unsets the destination, and the surface size again follows from the buffer size
        // and its scale.
        wp_viewport_set_destination(roles_->viewport, -1, -1);
      }
    }
    scaleSent_ = true;
  }
  wl_surface_attach(surface_, b.buffer, 0, 0);
  MergeDamage(&b.damage);
  // This request counts in buffer pixels, the same as the drawing, so the rectangles need no
  // conversion by the scale.
  for (const ScreenRect& r : b.damage) wl_surface_damage_buffer(surface_, r.left, r.top, r.Width(), r.Height());
  // The callback request belongs to the commit that follows it, so it must come before
  // wl_surface_commit.
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrameListener, this);
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // 12 s and 345678901 ns give 12000 + 345 = 12345 ms.
  frameAskedMs_ = static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
  wl_surface_commit(surface_);
  // Stays set until OnRelease, so Ready won't hand the buffer out while the compositor may be
  // reading it.
  b.busy = true;
  last_ = current_;
  current_ = -1;
}

// Writes the last committed buffer as a binary PPM image, one row at a time. Before the first
// commit there is nothing to save and it returns false.
bool WaylandSurface::Save(const std::string& path) const {
  if (last_ < 0) return false;
  const Buffer& b = buffers_[last_];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", b.width, b.height);
  std::vector<uint8_t> row(static_cast<size_t>(b.width) * 3);
  for (int y = 0; y < b.height; ++y) {
    const uint32_t* p = b.pixels + static_cast<size_t>(y) * b.width;
    for (int x = 0; x < b.width; ++x) {
      // Pixels are XRGB8888 and the file wants red, green, blue: 0x00123456 becomes the bytes 12,
      // 34, 56 in hex, and the top byte is dropped.
      row[3 * x] = static_cast<uint8_t>(p[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(p[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(p[x]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  // Closing writes out what is still buffered, so a full disk may show only here.
  return std::fclose(f) == 0;
}
