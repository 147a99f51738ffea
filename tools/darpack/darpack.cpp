#include "darpack.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "png_image.h"

namespace {

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Resolve(const std::string& base, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : base + path;
}

}  // namespace

bool DarpackReadPalette(const std::string& path, DarPalette* palette, std::string* error) {
  std::ifstream in(path);
  std::string magic, version;
  int count = 0;
  if (!(in >> magic >> version >> count) || magic != "JASC-PAL" || count != 256) {
    *error = path + ": not a JASC-PAL file with 256 colours";
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    int r, g, b;
    if (!(in >> r >> g >> b) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
      *error = path + ": colour " + std::to_string(i) + " missing or out of range";
      return false;
    }
    (*palette)[i] = DarColour{static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                              static_cast<uint8_t>(r), 0};
  }
  return true;
}

std::vector<uint8_t> DarpackMapRgba(const std::vector<uint8_t>& rgba, const DarPalette& palette,
                                    int transparent) {
  std::vector<uint8_t> out(rgba.size() / 4);
  std::unordered_map<uint32_t, uint8_t> cache;
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = &rgba[i * 4];
    if (p[3] < 128 && transparent >= 0) {
      out[i] = static_cast<uint8_t>(transparent);
      continue;
    }
    const uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
    auto hit = cache.find(key);
    if (hit != cache.end()) {
      out[i] = hit->second;
      continue;
    }
    int best = 0, bestDistance = INT_MAX;
    for (int c = 0; c < 256; ++c) {
      if (c == transparent) continue;
      const int dr = p[0] - palette[c].red, dg = p[1] - palette[c].green, db = p[2] - palette[c].blue;
      const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (d < bestDistance) bestDistance = d, best = c;
    }
    out[i] = cache[key] = static_cast<uint8_t>(best);
  }
  return out;
}

std::vector<uint8_t> DarpackBuild(const std::string& manifestPath, std::string* error) {
  std::ifstream in(manifestPath);
  if (!in) {
    *error = manifestPath + ": cannot open";
    return {};
  }
  const std::string base = DirOf(manifestPath);
  DarPalette palette{};
  bool havePalette = false;
  int background = 249;
  std::vector<DarImage> images;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string where = manifestPath + ":" + std::to_string(lineNo) + ": ";
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "palette") {
      std::string file;
      words >> file;
      if (!DarpackReadPalette(Resolve(base, file), &palette, error)) {
        *error = where + *error;
        return {};
      }
      havePalette = true;
      continue;
    }
    if (first == "background") {
      if (!(words >> background) || background > 255) {
        *error = where + "background needs an index up to 255 (negative: none)";
        return {};
      }
      continue;
    }
    char* end = nullptr;
    const long number = std::strtol(first.c_str(), &end, 10);
    if (*end != '\0' || number != static_cast<long>(images.size())) {
      *error = where + "expected pattern number " + std::to_string(images.size());
      return {};
    }
    if (!havePalette) {
      *error = where + "palette must come before the patterns";
      return {};
    }
    DarImage image;
    std::string name, file;
    if (!(words >> name >> file)) {
      *error = where + "expected: <number> <name|-> <image> [<hot x> <hot y>]";
      return {};
    }
    if (name != "-") image.name = name;
    if (words >> image.hotX && !(words >> image.hotY)) {
      *error = where + "hot spot needs x and y";
      return {};
    }
    PngImage png;
    if (!PngRead(Resolve(base, file), &png, error)) {
      *error = where + *error;
      return {};
    }
    image.width = png.width;
    image.height = png.height;
    image.background = background;
    image.pixels = png.indexed ? png.pixels : DarpackMapRgba(png.pixels, palette, background);
    images.push_back(std::move(image));
  }
  if (images.empty()) {
    *error = manifestPath + ": no patterns";
    return {};
  }
  std::vector<uint8_t> archive = DarWriteArchive(palette, images);
  if (archive.empty()) *error = manifestPath + ": an image cannot be stored (size or name too long)";
  return archive;
}
