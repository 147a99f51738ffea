// The outputs of a Wayland desktop as the saver follows them: which exist,
// their scales and names (applied at each output's "done", as the protocol
// groups them), the size the compositor gave the saver's surface on each,
// their power, and the surfaces the compositor closed. Portable: the
// Wayland shell hands the events in, in whatever order they come, and asks
// what to draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hack_display.h"

// The whole-pixel scale k of a fractional output scale given in 120ths
// (wp_fractional_scale_v1), by the web page's rule k = floor((96 s + 24) /
// 96): 1.25 and 1.5 give 1, 1.75 and 2 give 2, 2.75 gives 3; at least 1,
// at most kMaxWholePixelScale.
int FractionalWholeScale(uint32_t scale120);

// The size of `logical` surface pixels in device pixels at a fractional
// scale in 120ths, rounded half away from zero (the protocol's rule).
int FractionalDeviceSize(int logical, uint32_t scale120);

class OutputSet {
 public:
  // One output's state.
  struct Output {
    uint32_t id = 0;
    std::string name, pendingName;
    int scale = 1, pendingScale = 1;  // wl_output.scale
    bool done = false;                // its first "done" came
    uint32_t scale120 = 0;            // the preferred fractional scale; 0: none offered
    int width = 0, height = 0;        // the surface's configured size, in surface pixels
    bool on = true;                   // its power mode
    bool closed = false;              // the compositor closed the saver's surface on it
  };

  void Add(uint32_t id);
  void Remove(uint32_t id);
  void SetScale(uint32_t id, int scale);
  void SetName(uint32_t id, const std::string& name);
  void Done(uint32_t id);
  void SetFractionalScale(uint32_t id, uint32_t scale120);
  void Configure(uint32_t id, int width, int height);
  void SetPower(uint32_t id, bool on);
  void Close(uint32_t id);

  const Output* Find(uint32_t id) const;
  // Outputs whose state is known in full (done, surface sized, not
  // closed), in the order they came: what has a scene, each sized in
  // device pixels with its whole-pixel scale and its power.
  void Shown(std::vector<HackOutput>* out) const;
  // Its buffer's size in device pixels and the buffer scale to set:
  // the surface size times the integer scale (buffer scale = it), or with
  // a fractional scale the rounded device size (buffer scale 1, a viewport
  // gives the surface size).
  static HackOutput Device(const Output& o);
  // There are outputs, and every one is off: no drawing, no sound.
  bool Resting() const;
  // There were outputs with surfaces, and the compositor closed them all.
  bool AllClosed() const;
  int Count() const { return static_cast<int>(outputs_.size()); }

 private:
  Output* Get(uint32_t id);
  std::vector<Output> outputs_;
};
