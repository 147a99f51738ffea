// A test's stand-in for a video player: a window with a picture in it that
// holds a zwp_idle_inhibitor_v1 on its surface for as long as it runs, as a
// player does while it plays. Says "inhibiting" on stdout once the
// compositor has the window shown and the inhibitor made. Stopped by its
// id.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "idle-inhibit-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace {

// Callbacks fill one Client while main waits on the display. The registry round trip brings in the
// globals, then a first commit without a buffer asks for a configure, whose size and flag end the
// wait. Only then is a picture attached, and the inhibitor is requested before the commit that
// shows it. After that main only dispatches events until the connection fails or a signal ends the
// process.
struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  zwp_idle_inhibit_manager_v1* inhibits = nullptr;
  bool configured = false;
  int width = 320, height = 240;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  Client* c = static_cast<Client*>(data);
  // Version 4 is needed because wl_surface_damage_buffer, used in main, came with it.
  if (!std::strcmp(interface, wl_compositor_interface.name))
    c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (!std::strcmp(interface, wl_shm_interface.name))
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (!std::strcmp(interface, xdg_wm_base_interface.name))
    c->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  else if (!std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name))
    c->inhibits = static_cast<zwp_idle_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {Ping};

void Configure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurface = {Configure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
  Client* c = static_cast<Client*>(data);
  // Zero means the client may choose, so 320 x 240 stays unless both sizes are given.
  if (w > 0 && h > 0) {
    c->width = w;
    c->height = h;
  }
}
void ToplevelClose(void*, xdg_toplevel*) {}
// This and the next are events of later xdg_wm_base versions than the 1 bound above; they only
// fill the listener's slots.
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCaps(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds, ToplevelCaps};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return 1;
  Client c;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &c);
  // The globals are announced before this returns, so a null pointer below means the interface is
  // absent.
  wl_display_roundtrip(display);
  if (!c.compositor || !c.shm || !c.wmBase || !c.inhibits) {
    std::fputs("the compositor lacks what a player needs\n", stderr);
    return 1;
  }
  xdg_wm_base_add_listener(c.wmBase, &kWmBase, nullptr);
  wl_surface* surface = wl_compositor_create_surface(c.compositor);
  xdg_surface* xdg = xdg_wm_base_get_xdg_surface(c.wmBase, surface);
  xdg_surface_add_listener(xdg, &kXdgSurface, &c);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &c);
  xdg_toplevel_set_title(toplevel, "player");
  wl_surface_commit(surface);
  // The toplevel's configure comes before the surface's, so width and height are settled once the
  // flag is set. Attaching a buffer earlier would be a protocol error.
  while (!c.configured)
    if (wl_display_dispatch(display) < 0) return 1;
  // A grey picture the size the compositor gave.
  const int stride = c.width * 4;
  // At 320 x 240 the stride is 1280 and the picture takes 307200 bytes.
  const size_t bytes = static_cast<size_t>(stride) * c.height;
  const int fd = memfd_create("player", MFD_CLOEXEC);
  // A new memfd is empty; without a length, writing to the mapping would raise SIGBUS.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return 1;
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return 1;
  std::memset(pixels, 0x80, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(bytes));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, c.width, c.height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, c.width, c.height);
  zwp_idle_inhibit_manager_v1_create_inhibitor(c.inhibits, surface);
  wl_surface_commit(surface);
  // The compositor has handled the requests above once this returns, so the word is not printed
  // early.
  wl_display_roundtrip(display);
  std::puts("inhibiting");
  // Into a pipe or file stdout is fully buffered, and the loop below would hold the word back.
  std::fflush(stdout);
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
