// The hack's scenes, one per output: an output that comes gets a scene of
// its own, one that goes loses its own, one whose size or scale changed
// gets its scene made again from the start, and the others keep theirs,
// frame for frame (one that is off keeps its scene, which stands still
// until it is on again). Portable: the frame loop hands in the outputs as the
// display lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hack_display.h"
#include "hack_picture.h"

class HackScenes {
 public:
  struct Scene {
    uint32_t id = 0;
    HackPicture picture;
    int frames = 0;  // frames drawn since it was made
    int scale = 0;   // the whole-pixel scale it was made for
    bool owed = false;  // a frame came due while its output could not take it
  };

  // Follows the outputs; `scale` (> 0) is the whole-pixel scale chosen for
  // every output instead of the display's. False, with the size in *failed,
  // when the memory for a picture cannot be had (that output then has no
  // scene until a later call makes it).
  bool Follow(const std::vector<HackOutput>& outputs, int scale, int objects, HackOutput* failed);
  // The scene of output id, or null.
  Scene* Find(uint32_t id);
  int Count() const { return static_cast<int>(scenes_.size()); }

 private:
  std::vector<std::unique_ptr<Scene>> scenes_;
};
