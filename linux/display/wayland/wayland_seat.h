// A seat of the Wayland desktop: its keyboard, pointer and touch, and the
// input that ends the saver: a key or a button pressed, a touch, or the
// pointer moved off where it first was, counted as the Windows saver counts
// mouse moves (its fifth move off the start ends it).
#pragma once

#include <cstdint>
#include <vector>

#include "scene/mouse_move_rule.h"

struct WaylandGlobals;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct wl_surface;
struct wl_touch;

class WaylandSeat {
 public:
  // *ended is set by input that ends the saver.
  WaylandSeat(WaylandGlobals& g, uint32_t name, uint32_t version, bool* ended);
  ~WaylandSeat();
  WaylandSeat(const WaylandSeat&) = delete;
  WaylandSeat& operator=(const WaylandSeat&) = delete;

  uint32_t Id() const { return id_; }

  // Protocol callbacks.
  void OnCapabilities(uint32_t caps);
  void OnInput() { *ended_ = true; }
  void OnPointerAt(wl_surface* surface, int x, int y);

 private:
  uint32_t id_;
  bool* ended_;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_touch* touch_ = nullptr;
  MouseMoveRule moves_;
  bool pointerSeen_ = false;
  wl_surface* pointerSurface_ = nullptr;
  std::vector<wl_surface*> surfaces_;  // the pointer's surfaces so far, in order
  static constexpr int kSurfaceBand = 1 << 20;
};
