// A picture of every pattern of a built archive, decoded by the saver's own
// reader: each at natural size and at 3x, on black, labelled with its
// number; and a one-line-per-pattern report of sizes and pitches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA, top-down
};

// Returns false with a reason when the archive cannot be walked.
bool ContactSheet(const std::vector<uint8_t>& archive, RgbaImage* sheet, std::string* error);
std::string ArchiveReport(const std::vector<uint8_t>& archive);

// Draws decimal digits (and '-') in a 3x5 font, each pixel scale x scale.
void DrawLabel(RgbaImage* image, int x, int y, const std::string& text, int scale, uint32_t rgb);
