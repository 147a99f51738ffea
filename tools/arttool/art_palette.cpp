#include "art_palette.h"

#include <fstream>
#include <sstream>

DarPalette StandardPalette() {
  static const uint8_t low[8][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192}};
  static const uint8_t high[8][3] = {{128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  DarPalette p{};
  for (int i = 0; i < 8; ++i) {
    p[i] = DarColour{low[i][2], low[i][1], low[i][0], 0};
    p[248 + i] = DarColour{high[i][2], high[i][1], high[i][0], 0};
  }
  return p;
}

namespace {

bool Add(ArtPalette* palette, DarColour c, const std::string& where, std::string* error) {
  if (palette->used > kArtLastIndex) {
    *error = where + "more colours than entries 10-245 hold";
    return false;
  }
  palette->colours[palette->used++] = c;
  return true;
}

}  // namespace

bool ArtPaletteRead(const std::string& path, ArtPalette* palette, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  *palette = ArtPalette{};
  palette->colours = StandardPalette();
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    std::istringstream words(line.substr(0, line.find('#')));
    std::string kind, name;
    if (!(words >> kind)) continue;
    if (kind == "colour") {
      int r, g, b;
      if (!(words >> name >> r >> g >> b) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 ||
          b > 255) {
        *error = where + "expected: colour <name> <r> <g> <b> (0-255)";
        return false;
      }
      if (palette->names.count(name)) {
        *error = where + "colour " + name + " given twice";
        return false;
      }
      palette->names[name] = palette->used;
      if (!Add(palette, DarColour{uint8_t(b), uint8_t(g), uint8_t(r), 0}, where, error)) return false;
    } else if (kind == "blend") {
      std::string other;
      int n = 0;
      if (!(words >> name >> other >> n) || n < 1 || !palette->names.count(name) ||
          !palette->names.count(other)) {
        *error = where + "expected: blend <known colour> <known colour> <count>";
        return false;
      }
      const DarColour a = palette->colours[palette->names[name]];
      const DarColour b = palette->colours[palette->names[other]];
      for (int k = 1; k <= n; ++k) {
        auto mix = [&](uint8_t x, uint8_t y) {
          return static_cast<uint8_t>((x * (n + 1 - k) + y * k + (n + 1) / 2) / (n + 1));
        };
        const DarColour c{mix(a.blue, b.blue), mix(a.green, b.green), mix(a.red, b.red), 0};
        if (!Add(palette, c, where, error)) return false;
      }
    } else {
      *error = where + "unknown line kind '" + kind + "'";
      return false;
    }
  }
  return true;
}

bool ArtPaletteWriteJasc(const std::string& path, const DarPalette& colours, std::string* error) {
  std::ofstream out(path);
  out << "JASC-PAL\n0100\n256\n";
  for (const DarColour& c : colours)
    out << int(c.red) << ' ' << int(c.green) << ' ' << int(c.blue) << '\n';
  out.close();
  if (!out) *error = path + ": cannot write";
  return static_cast<bool>(out);
}
