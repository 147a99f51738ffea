// Pixel art written as text: a legend of characters and a grid of them.
//
//   size <width> <height>
//   key <char> <colour name|transparent>
//   grid
//   <height lines of exactly width characters>
//
// The colour name `keep` (index kPixelKeep, an entry the art never uses)
// marks pixels that a touch-up leaves alone. Text after '#' on the lines before `grid` is ignored. Overrides given by
// the caller ("P=grape_green") change what a key stands for, so one
// drawing can be coloured several ways.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "art_palette.h"

constexpr uint8_t kPixelKeep = 8;

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // top-down, width bytes per row
};

bool PixelArtRead(const std::string& path, const ArtPalette& palette,
                  const std::map<char, std::string>& overrides, int transparent,
                  IndexedImage* image, std::string* error);

void MirrorImage(IndexedImage* image);
