// The art and the music, built from the same sources as the Windows
// saver's resources and linked into the program (hack_assets.S), so that
// the installed hack is one file.
#pragma once

#include <cstdint>

extern "C" {
extern const uint8_t mipo_hack_dar[];      // the pattern archive, 4-byte aligned
extern const uint8_t mipo_hack_dar_end[];
extern const uint8_t mipo_hack_bgm[];      // the background music (SMF)
extern const uint8_t mipo_hack_bgm_end[];
}
