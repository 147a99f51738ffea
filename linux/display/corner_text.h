// The -fps text where the display has no fonts of its own (Wayland): lines
// of a small built-in bitmap face, white on a black box in the lower left
// corner of a 32-bit picture. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "scene/scaled_put.h"

// Draws the lines, each face pixel a (2 x scale) square, over what the
// target holds; the box is as wide as kCornerTextColumns characters
// whatever the lines say, so that each frame's box covers the last one's.
// Characters the face lacks show as blanks. Returns the box written (cut
// to the target).
constexpr int kCornerTextColumns = 12;
ScreenRect DrawCornerText(const PixelTarget& target, const std::string* lines, int count, int scale,
                          uint32_t black, uint32_t white);
