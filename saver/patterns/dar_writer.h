// Builds DAR archives from 8-bit images (used by the packer and by tests).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DarColour {
  uint8_t blue, green, red, reserved;
};
using DarPalette = std::array<DarColour, 256>;

struct DarImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // top-down, width bytes per row
  int background = -1;          // transparent index; negative: none
  int hotX = 0, hotY = 0;
  std::string name;             // empty: no name
  // Extra header bytes after the known fields (a multiple of 4), as a later
  // writer might add; readers skip them.
  int extraHeader = 0;
};

// Encodes one row (left to right) into maximal runs, each padded to 4
// bytes. transparent < 0, or a row without that index, gives one run.
std::vector<uint8_t> DarEncodeRow(const uint8_t* row, int width, int transparent);

// Header length L an image gets: 10 plain, 14 with a hot spot, 14 + N with
// a name (N = the size byte, the name and its NUL, rounded up to 4); plus
// any extra header bytes.
int DarHeaderLength(const DarImage& image);

// The whole archive. Version 0 writes 8-byte headers without a length field
// (and so without hot spot or name). Returns an empty vector for an image
// that cannot be stored (sizes beyond 16 bits, a name longer than 250
// bytes, pixel count mismatch).
std::vector<uint8_t> DarWriteArchive(const DarPalette& palette, const std::vector<DarImage>& images,
                                     int version = 1);
