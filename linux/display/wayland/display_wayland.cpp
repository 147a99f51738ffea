#include "display_wayland.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hack_picture.h"
#include "output_set.h"
#include "wayland_globals.h"
#include "wayland_output.h"
#include "wayland_seat.h"
#include "wayland_surface.h"

namespace {

// A surface whose frame has not been asked for this long is seen by nobody.
constexpr uint64_t kUnaskedRestMs = 1000;

// The one window of -window: its size comes from its configure.
class WindowEvents : public SurfaceEvents {
 public:
  void Configured(int width, int height) override {
    width_ = width;
    height_ = height;
  }
  void Closed() override { closed_ = true; }
  void PreferredScale(uint32_t scale120) override { scale120_ = scale120; }
  int width_ = 0, height_ = 0;
  bool closed_ = false;
  uint32_t scale120_ = 0;
};

void Global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  static_cast<WaylandDisplay*>(data)->OnGlobal(name, interface, version);
}
void GlobalRemove(void* data, wl_registry*, uint32_t name) {
  static_cast<WaylandDisplay*>(data)->OnGlobalRemove(name);
}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {Ping};

template <class T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

enum class Mode { Unset, Overlay, FullScreen, Window };

struct WaylandDisplay::W {
  WaylandGlobals g;
  OutputSet set;
  std::vector<std::unique_ptr<WaylandOutput>> outputs;
  std::vector<std::unique_ptr<WaylandSeat>> seats;
  Mode mode = Mode::Unset;
  WindowEvents windowEvents;
  std::unique_ptr<WaylandSurface> window;
  bool ended = false;  // input asked the saver to end

  WaylandOutput* Find(uint32_t id) {
    for (auto& o : outputs)
      if (o->Id() == id) return o.get();
    return nullptr;
  }
  SurfaceRole Role() const { return mode == Mode::Overlay ? SurfaceRole::Overlay : SurfaceRole::FullScreen; }
};

WaylandDisplay::WaylandDisplay() : w_(std::make_unique<W>()) {}

WaylandDisplay::~WaylandDisplay() {
  WaylandGlobals& g = w_->g;
  w_->window.reset();
  w_->outputs.clear();
  w_->seats.clear();
  if (g.fractional) wp_fractional_scale_manager_v1_destroy(g.fractional);
  if (g.viewporter) wp_viewporter_destroy(g.viewporter);
  if (g.power) zwlr_output_power_manager_v1_destroy(g.power);
  if (g.xdgOutputs) zxdg_output_manager_v1_destroy(g.xdgOutputs);
  if (g.wmBase) xdg_wm_base_destroy(g.wmBase);
  if (g.layerShell) zwlr_layer_shell_v1_destroy(g.layerShell);
  if (g.shm) wl_shm_destroy(g.shm);
  if (g.compositor) wl_compositor_destroy(g.compositor);
  if (g.registry) wl_registry_destroy(g.registry);
  if (g.display) {
    wl_display_flush(g.display);
    wl_display_disconnect(g.display);
  }
}

void WaylandDisplay::OnGlobal(uint32_t name, const char* interface, uint32_t version) {
  WaylandGlobals& g = w_->g;
  const std::string i = interface;
  if (i == wl_compositor_interface.name) {
    g.compositor = Bind<wl_compositor>(g.registry, name, &wl_compositor_interface, version, 4);
  } else if (i == wl_shm_interface.name) {
    g.shm = Bind<wl_shm>(g.registry, name, &wl_shm_interface, version, 1);
  } else if (i == zwlr_layer_shell_v1_interface.name && version >= 3) {
    g.layerShell = Bind<zwlr_layer_shell_v1>(g.registry, name, &zwlr_layer_shell_v1_interface, version, 4);
  } else if (i == xdg_wm_base_interface.name) {
    g.wmBase = Bind<xdg_wm_base>(g.registry, name, &xdg_wm_base_interface, version, 2);
    xdg_wm_base_add_listener(g.wmBase, &kWmBaseListener, nullptr);
  } else if (i == zxdg_output_manager_v1_interface.name && version >= 2) {
    g.xdgOutputs = Bind<zxdg_output_manager_v1>(g.registry, name, &zxdg_output_manager_v1_interface, version, 3);
  } else if (i == zwlr_output_power_manager_v1_interface.name) {
    g.power = Bind<zwlr_output_power_manager_v1>(g.registry, name, &zwlr_output_power_manager_v1_interface,
                                                  version, 1);
  } else if (i == wp_viewporter_interface.name) {
    g.viewporter = Bind<wp_viewporter>(g.registry, name, &wp_viewporter_interface, version, 1);
  } else if (i == wp_fractional_scale_manager_v1_interface.name) {
    g.fractional = Bind<wp_fractional_scale_manager_v1>(g.registry, name,
                                                         &wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (i == wl_seat_interface.name) {
    w_->seats.push_back(std::make_unique<WaylandSeat>(g, name, version, &w_->ended));
  } else if (i == wl_output_interface.name) {
    // The objects that name an output and tell its power come with the
    // first round trip; an output of the first round trip is bound in the
    // second (OutputsFromRegistry), one that comes later at once.
    if (w_->mode == Mode::Unset) {
      pendingOutputs_.push_back({name, version});
      return;
    }
    AddOutput(name, version);
  }
}

void WaylandDisplay::AddOutput(uint32_t name, uint32_t version) {
  w_->outputs.push_back(std::make_unique<WaylandOutput>(w_->g, w_->set, name, version));
  if (w_->mode == Mode::Overlay || w_->mode == Mode::FullScreen) w_->outputs.back()->MakeSurface(w_->Role());
}

void WaylandDisplay::OnGlobalRemove(uint32_t name) {
  auto& outs = w_->outputs;
  outs.erase(std::remove_if(outs.begin(), outs.end(), [name](const auto& o) { return o->Id() == name; }),
             outs.end());
  auto& seats = w_->seats;
  seats.erase(std::remove_if(seats.begin(), seats.end(), [name](const auto& s) { return s->Id() == name; }),
              seats.end());
  pendingOutputs_.erase(std::remove_if(pendingOutputs_.begin(), pendingOutputs_.end(),
                                       [name](const PendingOutput& p) { return p.name == name; }),
                        pendingOutputs_.end());
}

std::string WaylandDisplay::Open(const HackOptions& options) {
  WaylandGlobals& g = w_->g;
  g.display = wl_display_connect(nullptr);
  if (!g.display) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return std::string("cannot connect to the Wayland display \"") + (name ? name : "wayland-0") + "\"";
  }
  g.registry = wl_display_get_registry(g.display);
  wl_registry_add_listener(g.registry, &kRegistryListener, this);
  if (wl_display_roundtrip(g.display) < 0) return "the Wayland display broke the connection";
  if (!g.compositor || !g.shm) return "the Wayland display offers no compositor or shared memory";
  if (options.windowAsked) {
    if (!g.wmBase) return "the Wayland display offers no windows (xdg-shell) for -window";
    w_->mode = Mode::Window;
  } else if (g.layerShell && !options.toplevel) {
    w_->mode = Mode::Overlay;
  } else if (g.wmBase) {
    w_->mode = Mode::FullScreen;
    // Said once a process: a resident saver (-idle) shows many times.
    static bool said = false;
    if (!g.layerShell && !said) {
      said = true;
      std::fputs("mipo-saver: this compositor has no layer shell: full-screen windows instead, which do not "
                 "cover panels and may lose the keyboard\n",
                 stderr);
    }
  } else {
    return "the Wayland display offers neither a layer shell nor xdg-shell windows";
  }
  for (const PendingOutput& p : pendingOutputs_) AddOutput(p.name, p.version);
  pendingOutputs_.clear();
  if (w_->mode == Mode::Window) {
    w_->window = std::make_unique<WaylandSurface>(g, SurfaceRole::Window, nullptr, &w_->windowEvents);
  }
  // The outputs' scales and names, then the surfaces' sizes.
  for (int i = 0; i < 2; ++i)
    if (wl_display_roundtrip(g.display) < 0) return "the Wayland display broke the connection";
  Refresh();
  return "";
}

void WaylandDisplay::SetColours(const uint8_t* colourTable) {
  const PixelMasks xrgb{0xFF0000u, 0x00FF00u, 0x0000FFu, 24};
  MapColourTable(colourTable, xrgb, false, w_->g.colours);
}

void WaylandDisplay::Refresh() {
  if (w_->mode == Mode::Window) {
    shown_.resize(1);
    HackOutput& o = shown_[0];
    const WindowEvents& e = w_->windowEvents;
    OutputSet::Output logical;
    logical.width = e.width_;
    logical.height = e.height_;
    logical.scale120 = e.scale120_;
    const HackOutput d = OutputSet::Device(logical);
    o.id = 0;
    o.width = d.width;
    o.height = d.height;
    o.scale = d.scale;
    if (e.width_ <= 0 || e.closed_) shown_.clear();
    return;
  }
  w_->set.Shown(&shown_);
}

bool WaylandDisplay::HandleEvents() {
  wl_display* d = w_->g.display;
  // What has come, without waiting: a frame loop that is always late never
  // sleeps, and must still hear of input and frame callbacks.
  Wait(0);
  if (wl_display_get_error(d)) {
    failure_ = std::string("the Wayland connection broke (") + std::strerror(wl_display_get_error(d)) + ")";
    return false;
  }
  Refresh();
  if (w_->ended) return false;
  if (w_->mode == Mode::Window) return !w_->windowEvents.closed_;
  // Every surface closed by the compositor: nothing is left to show.
  return !w_->set.AllClosed();
}

void WaylandDisplay::Wait(uint32_t ms) {
  wl_display* d = w_->g.display;
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0) return;  // the connection broke
  wl_display_flush(d);
  pollfd p{wl_display_get_fd(d), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(ms)) > 0 && (p.revents & POLLIN)) {
    wl_display_read_events(d);
  } else {
    wl_display_cancel_read(d);
  }
  wl_display_dispatch_pending(d);
  Refresh();
}

bool WaylandDisplay::Resting() const {
  if (w_->mode != Mode::Window && w_->set.Resting()) return true;
  // Without output power to go by (KWin, GNOME) or with the outputs on
  // but the saver unseen (a lock screen over it): no surface has been
  // asked for a frame for a second.
  if (shown_.empty()) return false;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const uint64_t now = static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
  for (int i = 0; i < OutputCount(); ++i) {
    const WaylandSurface* s = SurfaceOf(i);
    if (!s || !s->Unasked(now, kUnaskedRestMs)) return false;
  }
  return true;
}

WaylandSurface* WaylandDisplay::SurfaceOf(int i) const {
  if (w_->mode == Mode::Window) return w_->window.get();
  WaylandOutput* o = w_->Find(shown_[static_cast<size_t>(i)].id);
  return o ? o->Surface() : nullptr;
}

bool WaylandDisplay::Ready(int i) {
  WaylandSurface* s = SurfaceOf(i);
  if (!s) return false;
  const HackOutput& device = shown_[static_cast<size_t>(i)];
  int bufferScale = device.scale, viewWidth = 0, viewHeight = 0;
  const OutputSet::Output* o = w_->mode == Mode::Window ? nullptr : w_->set.Find(device.id);
  const uint32_t scale120 = o ? o->scale120 : w_->windowEvents.scale120_;
  if (scale120) {
    bufferScale = 1;
    viewWidth = o ? o->width : w_->windowEvents.width_;
    viewHeight = o ? o->height : w_->windowEvents.height_;
  } else if (o) {
    bufferScale = o->scale;
  }
  return s->Ready(device, bufferScale, viewWidth, viewHeight);
}

bool WaylandDisplay::TakeExposed(int i) {
  WaylandSurface* s = SurfaceOf(i);
  return s && s->TakeExposed();
}

void WaylandDisplay::Put(int i, const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x,
                         int y, int scale) {
  if (WaylandSurface* s = SurfaceOf(i)) s->Put(indices, stride, rects, count, x, y, scale);
}

void WaylandDisplay::ShowCornerText(int i, const std::string* lines, int count, int scale) {
  if (WaylandSurface* s = SurfaceOf(i)) s->ShowCornerText(lines, count, scale);
}

void WaylandDisplay::EndFrame(int i) {
  if (WaylandSurface* s = SurfaceOf(i)) s->EndFrame();
  wl_display_flush(w_->g.display);
}

bool WaylandDisplay::SaveFrame(int i, const std::string& path) {
  WaylandSurface* s = SurfaceOf(i);
  return s && s->Save(path);
}
