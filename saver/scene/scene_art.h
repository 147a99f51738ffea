// The art every front end shows: the built archive registered as the
// scene's patterns, and its palette.
#pragma once

#include <cstdint>

// Registers the archive (the DAR image built from the art) as the scene's
// patterns 0..26 and returns the colour table of pattern 0 (the palette
// pattern: 256 entries of blue, green, red, reserved), or null when the
// archive does not register whole.
const uint8_t* RegisterSceneArt(const uint8_t* archive);
