// Mapping rendered RGBA images onto the art's colours.
#pragma once

#include <string>
#include <vector>

#include "art_palette.h"
#include "pixel_art.h"

// Every pixel with alpha below 128 becomes `transparent`; every other pixel
// the nearest colour among the entries [first, last] (never `transparent`).
IndexedImage QuantizeRgba(int width, int height, const std::vector<uint8_t>& rgba,
                          const DarPalette& palette, int transparent, int first, int last);

// Reads any PNG (indexed PNGs are taken as their colours) for quantizing.
bool ReadRgbaPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba,
                 std::string* error);

bool WriteIndexedPng(const std::string& path, const IndexedImage& image, const DarPalette& palette,
                     std::string* error);
bool ReadIndexedPng(const std::string& path, IndexedImage* image, std::string* error);
