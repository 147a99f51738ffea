/*
 * Binds one output with its optional name and power objects, and passes their events to the shared
 * OutputSet under the registry name as key. The constructor adds that key and the destructor
 * removes it. The surface comes later, through MakeSurface, and reports its size, scale and
 * closing back through the SurfaceEvents overrides.
 */
#include "wayland_output.h"

#include <algorithm>

#include "wayland_globals.h"

namespace {

void Geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
void Mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void Done(void* data, wl_output*) { static_cast<WaylandOutput*>(data)->OnDone(); }
void Scale(void* data, wl_output*, int32_t factor) { static_cast<WaylandOutput*>(data)->OnScale(factor); }
void Name(void*, wl_output*, const char*) {}
void Description(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {Geometry, Mode, Done, Scale, Name, Description};

void LogicalPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void LogicalSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
// Before version 3 the xdg_output groups its own changes.
void XdgDone(void* data, zxdg_output_v1* o) {
  // From version 3 on, the wl_output's own done ends the group, and this one is left out.
  if (zxdg_output_v1_get_version(o) < 3) static_cast<WaylandOutput*>(data)->OnDone();
}
void XdgName(void* data, zxdg_output_v1*, const char* name) { static_cast<WaylandOutput*>(data)->OnName(name); }
void XdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                    XdgDescription};

void PowerMode(void* data, zwlr_output_power_v1*, uint32_t mode) {
  // Any mode other than ON counts as off.
  static_cast<WaylandOutput*>(data)->OnPower(mode == ZWLR_OUTPUT_POWER_V1_MODE_ON);
}
void PowerFailed(void* data, zwlr_output_power_v1*) { static_cast<WaylandOutput*>(data)->OnPowerFailed(); }
const zwlr_output_power_v1_listener kPowerListener = {PowerMode, PowerFailed};

}  // namespace

// Version 3 brings the release request used in the destructor. The name and description events
// start at version 4, so the name is taken from the xdg_output instead.
WaylandOutput::WaylandOutput(WaylandGlobals& g, OutputSet& set, uint32_t name, uint32_t version)
    : g_(g), set_(set), id_(name), version_(std::min<uint32_t>(version, 3)) {
  set_.Add(id_);
  output_ = static_cast<wl_output*>(wl_registry_bind(g.registry, name, &wl_output_interface, version_));
  wl_output_add_listener(output_, &kOutputListener, this);
  if (g.xdgOutputs) {
    xdgOutput_ = zxdg_output_manager_v1_get_xdg_output(g.xdgOutputs, output_);
    zxdg_output_v1_add_listener(xdgOutput_, &kXdgOutputListener, this);
  }
  if (g.power) {
    power_ = zwlr_output_power_manager_v1_get_output_power(g.power, output_);
    zwlr_output_power_v1_add_listener(power_, &kPowerListener, this);
  }
}

WaylandOutput::~WaylandOutput() {
  // The surface goes first: it was made for output_ and reports to this object.
  surface_.reset();
  if (power_) zwlr_output_power_v1_destroy(power_);
  if (xdgOutput_) zxdg_output_v1_destroy(xdgOutput_);
  if (version_ >= 3) {
    wl_output_release(output_);
  } else {
    wl_output_destroy(output_);
  }
  set_.Remove(id_);
}

void WaylandOutput::MakeSurface(SurfaceRole role) {
  surface_ = std::make_unique<WaylandSurface>(g_, role, output_, this);
}

// Surface() is null from here until MakeSurface is called again. The reset destroys the surface,
// so code running inside it must not use its members after this call.
void WaylandOutput::Closed() {
  set_.Close(id_);
  surface_.reset();
}

void WaylandOutput::OnPowerFailed() {
  // No power control here after all: the output counts as on.
  if (power_) zwlr_output_power_v1_destroy(power_);
  // Null keeps the destructor from destroying it a second time.
  power_ = nullptr;
  set_.SetPower(id_, true);
}
