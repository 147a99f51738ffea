// Windows image files from 8-bit images: icons (.ico) and plain bitmaps
// (.bmp, as the start-up and shut-down logo files are).
#pragma once

#include <cstdint>
#include <vector>

#include "patterns/dar_writer.h"
#include "pixel_art.h"

// An uncompressed bottom-up 8-bit BMP with a 256-colour table.
std::vector<uint8_t> WriteBmp8(const IndexedImage& image, const DarPalette& palette);

// An icon file holding each image as an 8-bit colour bitmap with its
// transparency mask (pixels of index `transparent` are masked out and
// stored as 0). Images must be at most 256 x 256.
std::vector<uint8_t> WriteIco8(const std::vector<IndexedImage>& images, const DarPalette& palette,
                               int transparent);
