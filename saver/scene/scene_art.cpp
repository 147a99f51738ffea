/*
 * Loads the archive into the pattern table, where a partial count yields null, and exposes pattern
 * 0's colours as bytes.
 */
#include "scene/scene_art.h"

#include "patterns/pattern_table.h"
#include "scene/scene_constants.h"

const uint8_t* RegisterSceneArt(const uint8_t* archive) {
  if (PatEntryDARImage(0, kScenePatterns, kPatKindResource, archive) != kScenePatterns) return nullptr;
  static_assert(sizeof(DibraColour) == 4, "blue, green, red, reserved");
  return reinterpret_cast<const uint8_t*>(PatColourTable(0).colours);
}
