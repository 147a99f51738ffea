// One output of the Wayland desktop: its wl_output (scale, and the end of
// each group of changes), its xdg_output (its name), its power control,
// and the saver's surface on it. What they report goes into the output set.
#pragma once

#include <cstdint>
#include <memory>

#include "output_set.h"
#include "wayland_surface.h"

struct WaylandGlobals;
struct wl_output;
struct zxdg_output_v1;
struct zwlr_output_power_v1;

class WaylandOutput : public SurfaceEvents {
 public:
  // Binds the output global `name` (at most version 3) and its name and
  // power objects where offered.
  WaylandOutput(WaylandGlobals& g, OutputSet& set, uint32_t name, uint32_t version);
  ~WaylandOutput() override;
  WaylandOutput(const WaylandOutput&) = delete;
  WaylandOutput& operator=(const WaylandOutput&) = delete;

  uint32_t Id() const { return id_; }
  wl_output* Output() const { return output_; }
  // Gives the output the saver's surface in that role.
  void MakeSurface(SurfaceRole role);
  WaylandSurface* Surface() const { return surface_.get(); }

  void Configured(int width, int height) override { set_.Configure(id_, width, height); }
  void Closed() override;
  void PreferredScale(uint32_t scale120) override { set_.SetFractionalScale(id_, scale120); }

  // Protocol callbacks.
  void OnScale(int scale) { set_.SetScale(id_, scale); }
  void OnName(const char* name) { set_.SetName(id_, name ? name : ""); }
  void OnDone() { set_.Done(id_); }
  void OnPower(bool on) { set_.SetPower(id_, on); }
  void OnPowerFailed();

 private:
  WaylandGlobals& g_;
  OutputSet& set_;
  uint32_t id_;
  uint32_t version_;
  wl_output* output_ = nullptr;
  zxdg_output_v1* xdgOutput_ = nullptr;
  zwlr_output_power_v1* power_ = nullptr;
  std::unique_ptr<WaylandSurface> surface_;
};
