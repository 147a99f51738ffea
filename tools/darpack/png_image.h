// Reading and writing PNG images for the build tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
  int width = 0, height = 0;
  bool indexed = false;          // pixels are palette indices (1 byte each)
  std::vector<uint8_t> pixels;   // indexed: 1 byte per pixel; else RGBA
  std::vector<uint8_t> palette;  // indexed: RGB triples as stored in the file
};

// Reads an 8-bit indexed PNG as indices, anything else as 8-bit RGBA.
// Returns false with a reason in *error.
bool PngRead(const std::string& path, PngImage* image, std::string* error);

// Writes an 8-bit indexed PNG (palette = 256 RGB triples) or, when the image
// is not indexed, an RGBA PNG.
bool PngWrite(const std::string& path, const PngImage& image, std::string* error);
