#include "pixel_art.h"

#include <algorithm>
#include <fstream>
#include <sstream>

bool PixelArtRead(const std::string& path, const ArtPalette& palette,
                  const std::map<char, std::string>& overrides, int transparent,
                  IndexedImage* image, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  std::map<char, std::string> keys;
  std::string line;
  int lineNo = 0;
  *image = IndexedImage{};
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream words(line.substr(0, line.find('#')));
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind == "size") {
      if (!(words >> image->width >> image->height) || image->width < 1 || image->height < 1)
        return fail("expected: size <width> <height>");
    } else if (kind == "key") {
      std::string ch, name;
      if (!(words >> ch >> name) || ch.size() != 1) return fail("expected: key <char> <colour>");
      keys[ch[0]] = name;
    } else if (kind == "grid") {
      break;
    } else {
      return fail("unknown line kind '" + kind + "'");
    }
  }
  if (image->width < 1) return fail("size must come before the grid");
  for (const auto& [ch, name] : overrides) keys[ch] = name;
  std::map<char, uint8_t> index;
  for (const auto& [ch, name] : keys) {
    if (name == "transparent" || name == "keep") {
      index[ch] = name == "keep" ? kPixelKeep : static_cast<uint8_t>(transparent);
      continue;
    }
    auto hit = palette.names.find(name);
    if (hit == palette.names.end()) return fail("key '" + std::string(1, ch) + "': no colour " + name);
    index[ch] = static_cast<uint8_t>(hit->second);
  }
  for (int y = 0; y < image->height; ++y) {
    ++lineNo;
    if (!std::getline(in, line)) return fail("grid has fewer rows than the size says");
    if (static_cast<int>(line.size()) != image->width)
      return fail("row is " + std::to_string(line.size()) + " characters, not " +
                  std::to_string(image->width));
    for (char c : line) {
      auto hit = index.find(c);
      if (hit == index.end()) return fail(std::string("character '") + c + "' has no key");
      image->pixels.push_back(hit->second);
    }
  }
  return true;
}

void MirrorImage(IndexedImage* image) {
  for (int y = 0; y < image->height; ++y) {
    auto row = image->pixels.begin() + static_cast<ptrdiff_t>(y) * image->width;
    std::reverse(row, row + image->width);
  }
}
