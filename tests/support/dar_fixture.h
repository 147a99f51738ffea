// Archives for tests, built from readable descriptions.
#pragma once

#include <string>
#include <vector>

#include "patterns/dar_writer.h"

// An image drawn in characters, top row first: '.' is the transparent index
// 249, 'A'..'Z' are colours 10..35, '0'..'9' colours 0..9.
inline DarImage ArtImage(const std::vector<std::string>& rows, const std::string& name = "",
                         int hotX = 0, int hotY = 0) {
  DarImage im;
  im.height = static_cast<int>(rows.size());
  im.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  im.background = 249;
  im.name = name;
  im.hotX = hotX;
  im.hotY = hotY;
  for (const std::string& r : rows)
    for (char c : r)
      im.pixels.push_back(c == '.' ? 249 : c >= 'A' && c <= 'Z' ? 10 + (c - 'A') : c - '0');
  return im;
}

// A grey ramp palette with the transparent entry in pure red.
inline DarPalette TestPalette() {
  DarPalette p{};
  for (int i = 0; i < 256; ++i)
    p[i] = DarColour{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0};
  p[249] = DarColour{0, 0, 255, 0};
  return p;
}

// Numbers, names and sizes of the saver's 27 patterns; the pixels are a
// simple diagonal figure with transparent corners.
struct PatternShape {
  const char* name;
  int width, height;
};
inline const std::vector<PatternShape>& SaverShapes() {
  static const std::vector<PatternShape> shapes = {
      {"mipo", 118, 115},  {"", 118, 115},       {"", 118, 115},       {"", 118, 115},
      {"", 118, 115},      {"mipo_s", 30, 29},   {"", 30, 29},         {"", 30, 29},
      {"", 30, 29},        {"", 30, 29},         {"sc_grape", 280, 240}, {"", 280, 240},
      {"sc_grape_s", 70, 60}, {"", 70, 60},     {"sc_object", 120, 100}, {"", 120, 100},
      {"", 120, 100},      {"", 120, 100},       {"sc_object_s", 30, 25}, {"", 30, 25},
      {"", 30, 25},        {"", 30, 25},         {"sc_box", 100, 100}, {"sc_box_s", 25, 25},
      {"fubuki", 2, 2},    {"", 2, 2},           {"", 2, 2},
  };
  return shapes;
}

inline std::vector<uint8_t> SaverLikeArchive(int version = 1) {
  std::vector<DarImage> images;
  int k = 0;
  for (const PatternShape& s : SaverShapes()) {
    DarImage im;
    im.width = s.width;
    im.height = s.height;
    im.background = 249;
    im.name = s.name;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        im.pixels.push_back((x + y + k) % 5 == 0 ? 249 : static_cast<uint8_t>(10 + (x * 7 + y + k) % 200));
    images.push_back(im);
    ++k;
  }
  return DarWriteArchive(TestPalette(), images, version);
}
