// The compositor's objects the Wayland saver binds once and every part of
// it uses, with the generated protocol headers.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
// The layer shell names an argument "namespace", which C++ keeps for
// itself.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "wlr-output-power-management-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

struct WaylandGlobals {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  xdg_wm_base* wmBase = nullptr;
  zxdg_output_manager_v1* xdgOutputs = nullptr;
  zwlr_output_power_manager_v1* power = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional = nullptr;
  uint32_t colours[256] = {};  // the art's colours as XRGB8888 pixels
};
