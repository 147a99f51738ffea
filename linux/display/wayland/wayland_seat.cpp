/*
 * Follows which input devices a seat has and raises the caller's ended flag on input that counts.
 * The seat's capabilities event makes or releases the devices, whose listeners then lead to
 * OnInput directly, or to OnPointerAt for positions. OnPointerAt feeds a move rule that decides
 * when the pointer has moved enough. The flag is only ever set here, so the caller's bool must
 * outlive the seat.
 */
#include "wayland_seat.h"

#include <unistd.h>

#include <algorithm>

#include "wayland_globals.h"

namespace {

WaylandSeat* Seat(void* data) { return static_cast<WaylandSeat*>(data); }

void Capabilities(void* data, wl_seat*, uint32_t caps) { Seat(data)->OnCapabilities(caps); }
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {Capabilities, SeatName};

// The descriptor belongs to the receiver, so it is closed even though the keymap isn't read;
// otherwise each keymap event would leak one.
void Keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
// Keys held as the keyboard enters were pressed before the saver had it
// (the key that started it, say): they end nothing.
void KeyEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
  // Releases are ignored, so letting go of a key held since before the start ends nothing.
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Seat(data)->OnInput();
}
void Modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void RepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {Keymap, KeyEnter, KeyLeave, Key, Modifiers, RepeatInfo};

void PointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  // Positions come in 256ths of a pixel and lose their fraction: 3264 is 12.75 and gives 12.
  Seat(data)->OnPointerAt(surface, wl_fixed_to_int(x), wl_fixed_to_int(y));
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void Motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  // A motion event names no surface; null keeps the one last entered.
  Seat(data)->OnPointerAt(nullptr, wl_fixed_to_int(x), wl_fixed_to_int(y));
}
void Button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) Seat(data)->OnInput();
}
void Axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void Frame(void*, wl_pointer*) {}
void AxisSource(void*, wl_pointer*, uint32_t) {}
void AxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void AxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
// The null entry belongs to events newer than version 5, the most the seat is bound at; its
// devices share that version.
const wl_pointer_listener kPointerListener = {PointerEnter, PointerLeave, Motion,   Button,      Axis,
                                              Frame,        AxisSource,   AxisStop, AxisDiscrete, nullptr};

void TouchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
  Seat(data)->OnInput();
}
void TouchUp(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
void TouchMotion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchFrame(void*, wl_touch*) {}
void TouchCancel(void*, wl_touch*) {}
const wl_touch_listener kTouchListener = {TouchDown, TouchUp, TouchMotion, TouchFrame, TouchCancel, nullptr,
                                          nullptr};

}  // namespace

WaylandSeat::WaylandSeat(WaylandGlobals& g, uint32_t name, uint32_t version, bool* ended)
    : id_(name), ended_(ended) {
  seat_ = static_cast<wl_seat*>(
      wl_registry_bind(g.registry, name, &wl_seat_interface, std::min<uint32_t>(version, 5)));
  wl_seat_add_listener(seat_, &kSeatListener, this);
}

WaylandSeat::~WaylandSeat() {
  if (keyboard_) wl_keyboard_release(keyboard_);
  if (pointer_) wl_pointer_release(pointer_);
  if (touch_) wl_touch_release(touch_);
  // Released where the seat knows the request (version 5), else forgotten.
  if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    wl_seat_release(seat_);
  } else {
    wl_seat_destroy(seat_);
  }
}

namespace {

// Gets a device of the seat when the seat has it, lets it go when not.
template <class Device, class Listener>
void Follow(bool has, Device** device, Device* (*get)(wl_seat*), void (*release)(Device*), wl_seat* seat,
            const Listener* listener, void* data) {
  // Capabilities arrive as the full set each time, so they are compared with what is held. With
  // pointer and keyboard (3) followed by keyboard alone (2), the pointer is released and the
  // keyboard is left as it is.
  if (has && !*device) {
    *device = get(seat);
    // The listener is kept by address, so it must outlive the device; the tables passed in are
    // static.
    wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(*device),
                          reinterpret_cast<void (**)(void)>(const_cast<Listener*>(listener)), data);
  } else if (!has && *device) {
    release(*device);
    *device = nullptr;
  }
}

}  // namespace

void WaylandSeat::OnCapabilities(uint32_t caps) {
  Follow((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0, &keyboard_, wl_seat_get_keyboard, wl_keyboard_release, seat_,
         &kKeyboardListener, this);
  Follow((caps & WL_SEAT_CAPABILITY_POINTER) != 0, &pointer_, wl_seat_get_pointer, wl_pointer_release, seat_,
         &kPointerListener, this);
  Follow((caps & WL_SEAT_CAPABILITY_TOUCH) != 0, &touch_, wl_seat_get_touch, wl_touch_release, seat_,
         &kTouchListener, this);
}

void WaylandSeat::OnPointerAt(wl_surface* surface, int x, int y) {
  if (surface) pointerSurface_ = surface;
  // Positions are each surface's own: each surface the pointer has been
  // on gets a band of x of its own, so that a move onto another output's
  // surface is off the start, whatever its coordinates there.
  size_t band = std::find(surfaces_.begin(), surfaces_.end(), pointerSurface_) - surfaces_.begin();
  if (band == surfaces_.size()) surfaces_.push_back(pointerSurface_);
  // With x = 500, the first surface gives 500 and the second 1048576 + 500 = 1049076.
  const int at = x + static_cast<int>(band) * kSurfaceBand;
  // The first position only sets the start, so the pointer resting where the surface appears
  // doesn't end the saver.
  if (!pointerSeen_) {
    pointerSeen_ = true;
    moves_.Start(at, y);
    return;
  }
  if (moves_.Moved(at, y)) OnInput();
}
