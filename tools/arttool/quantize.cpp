#include "quantize.h"

#include <climits>
#include <unordered_map>

#include "png_image.h"

IndexedImage QuantizeRgba(int width, int height, const std::vector<uint8_t>& rgba,
                          const DarPalette& palette, int transparent, int first, int last) {
  IndexedImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height);
  std::unordered_map<uint32_t, uint8_t> cache;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint8_t* p = &rgba[i * 4];
    if (p[3] < 128) {
      out.pixels[i] = static_cast<uint8_t>(transparent);
      continue;
    }
    const uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
    auto hit = cache.find(key);
    if (hit != cache.end()) {
      out.pixels[i] = hit->second;
      continue;
    }
    int best = first, bestDistance = INT_MAX;
    for (int c = first; c <= last; ++c) {
      if (c == transparent) continue;
      const int dr = p[0] - palette[c].red, dg = p[1] - palette[c].green, db = p[2] - palette[c].blue;
      const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (d < bestDistance) bestDistance = d, best = c;
    }
    out.pixels[i] = cache[key] = static_cast<uint8_t>(best);
  }
  return out;
}

bool ReadRgbaPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba,
                 std::string* error) {
  PngImage png;
  if (!PngRead(path, &png, error)) return false;
  *width = png.width;
  *height = png.height;
  if (!png.indexed) {
    *rgba = std::move(png.pixels);
    return true;
  }
  rgba->clear();
  for (uint8_t i : png.pixels) {
    const size_t at = static_cast<size_t>(i) * 3;
    const bool known = at + 2 < png.palette.size();
    rgba->push_back(known ? png.palette[at] : 0);
    rgba->push_back(known ? png.palette[at + 1] : 0);
    rgba->push_back(known ? png.palette[at + 2] : 0);
    rgba->push_back(255);
  }
  return true;
}

bool WriteIndexedPng(const std::string& path, const IndexedImage& image, const DarPalette& palette,
                     std::string* error) {
  PngImage png;
  png.width = image.width;
  png.height = image.height;
  png.indexed = true;
  png.pixels = image.pixels;
  for (const DarColour& c : palette) {
    png.palette.push_back(c.red);
    png.palette.push_back(c.green);
    png.palette.push_back(c.blue);
  }
  return PngWrite(path, png, error);
}

bool ReadIndexedPng(const std::string& path, IndexedImage* image, std::string* error) {
  PngImage png;
  if (!PngRead(path, &png, error)) return false;
  if (!png.indexed) {
    *error = path + ": not an 8-bit indexed PNG";
    return false;
  }
  image->width = png.width;
  image->height = png.height;
  image->pixels = std::move(png.pixels);
  return true;
}
