/*
 * Matches scenes to outputs by id: drops those whose output is gone, then makes or remakes those
 * that do not fit.
 */
#include "hack_scenes.h"

#include <algorithm>

HackScenes::Scene* HackScenes::Find(uint32_t id) {
  for (auto& s : scenes_)
    if (s->id == id) return s.get();
  return nullptr;
}

bool HackScenes::Follow(const std::vector<HackOutput>& outputs, int scale, int objects, HackOutput* failed) {
  // An output no longer listed (gone, or its surface closed): its scene goes.
  scenes_.erase(std::remove_if(scenes_.begin(), scenes_.end(),
                               [&](const std::unique_ptr<Scene>& s) {
                                 return std::none_of(outputs.begin(), outputs.end(),
                                                     [&](const HackOutput& o) { return o.id == s->id; });
                               }),
                scenes_.end());
  bool ok = true;
  for (const HackOutput& o : outputs) {
    const int k = scale > 0 ? scale : o.scale;
    Scene* s = Find(o.id);
    // A picture without pixels is tried again on each call, even when size and scale match.
    if (s && s->picture.Width() == o.width && s->picture.Height() == o.height && s->scale == k &&
        s->picture.Pixels())
      continue;
    if (!s) {
      // Held by pointer, so a Scene keeps its address when the vector grows or closes a gap.
      scenes_.push_back(std::make_unique<Scene>());
      s = scenes_.back().get();
      s->id = o.id;
    }
    s->frames = 0;
    s->scale = k;
    if (!s->picture.Resize(o.width, o.height, k, objects)) {
      *failed = o;
      ok = false;
    }
  }
  return ok;
}
