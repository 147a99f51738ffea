#include "contact_sheet.h"

#include <algorithm>
#include <sstream>

#include "patterns/dar_format.h"

namespace {

constexpr int kZoom = 3;
constexpr int kGap = 12;
constexpr int kLabelScale = 2;
constexpr int kLabelHeight = 5 * kLabelScale + 6;
constexpr int kSheetWidth = 1600;

// Rows of the digits 0-9 and '-', three bits per row, top row first.
const uint8_t kFont[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 0, 7, 0, 0}};

void Put(RgbaImage* image, int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
  uint8_t* p = &image->pixels[(static_cast<size_t>(y) * image->width + x) * 4];
  p[0] = rgb >> 16 & 0xFF;
  p[1] = rgb >> 8 & 0xFF;
  p[2] = rgb & 0xFF;
  p[3] = 255;
}

struct Decoded {
  DarEntry entry;
  std::vector<uint8_t> pixels, opaque;  // top-down
};

bool DecodeAll(const std::vector<uint8_t>& archive, std::vector<Decoded>* out, std::string* error) {
  if (archive.size() < kDarEntryTableOffset || !DarHasMagic(archive.data())) {
    *error = "not a DAR archive";
    return false;
  }
  const uint8_t* image = archive.data();
  const uint8_t* end = image + archive.size();
  const uint8_t* p = image + kDarEntryTableOffset;
  for (int k = 0; k < DarPatternCount(image); ++k) {
    if (end - p < 32) {
      *error = "archive ends inside entry " + std::to_string(k);
      return false;
    }
    Decoded d;
    p = DarReadEntry(p, DarVersion(image), &d.entry);
    if (d.entry.width <= 0 || d.entry.height <= 0 || p > end) {
      *error = "entry " + std::to_string(k) + " is malformed or runs past the end";
      return false;
    }
    const size_t w = static_cast<size_t>(d.entry.width);
    d.pixels.assign(w * d.entry.height, 0);
    d.opaque.assign(w * d.entry.height, 0);
    for (int row = 0; row < d.entry.height; ++row) {
      const int y = d.entry.height - 1 - row;  // stored bottom-up
      DarDecodeRow(d.entry.pixels + static_cast<size_t>(row) * d.entry.pitch, d.entry.width,
                   &d.pixels[y * w], &d.opaque[y * w]);
    }
    out->push_back(std::move(d));
  }
  return true;
}

}  // namespace

void DrawLabel(RgbaImage* image, int x, int y, const std::string& text, int scale, uint32_t rgb) {
  for (char c : text) {
    const int glyph = c == '-' ? 10 : (c >= '0' && c <= '9') ? c - '0' : -1;
    if (glyph >= 0)
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (kFont[glyph][row] >> (2 - col) & 1)
            for (int dy = 0; dy < scale; ++dy)
              for (int dx = 0; dx < scale; ++dx)
                Put(image, x + col * scale + dx, y + row * scale + dy, rgb);
    x += 4 * scale;
  }
}

bool ContactSheet(const std::vector<uint8_t>& archive, RgbaImage* sheet, std::string* error) {
  std::vector<Decoded> patterns;
  if (!DecodeAll(archive, &patterns, error)) return false;
  const uint8_t* colours = DarColourTable(archive.data() + kDarPaletteBlockOffset);
  // Flow the cells (label, 1x image, 3x image beside it) into rows.
  struct Place {
    int x, y;
  };
  std::vector<Place> places;
  int x = kGap, y = kGap, rowHeight = 0;
  for (const Decoded& d : patterns) {
    const int w = d.entry.width * (1 + kZoom) + kGap, h = d.entry.height * kZoom + kLabelHeight;
    if (x + w > kSheetWidth && x > kGap) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    places.push_back({x, y});
    x += w + kGap;
    rowHeight = std::max(rowHeight, h);
  }
  sheet->width = kSheetWidth;
  sheet->height = y + rowHeight + kGap;
  sheet->pixels.assign(static_cast<size_t>(sheet->width) * sheet->height * 4, 0);
  for (size_t i = 3; i < sheet->pixels.size(); i += 4) sheet->pixels[i] = 255;
  for (size_t k = 0; k < patterns.size(); ++k) {
    const Decoded& d = patterns[k];
    const Place at = places[k];
    DrawLabel(sheet, at.x, at.y, std::to_string(k), kLabelScale, 0xFFFF60);
    const int top = at.y + kLabelHeight;
    const int zoomLeft = at.x + d.entry.width + kGap;
    for (int py = 0; py < d.entry.height; ++py)
      for (int px = 0; px < d.entry.width; ++px) {
        const size_t i = static_cast<size_t>(py) * d.entry.width + px;
        if (!d.opaque[i]) continue;
        const uint8_t* c = colours + d.pixels[i] * 4;
        const uint32_t rgb = c[2] << 16 | c[1] << 8 | c[0];
        Put(sheet, at.x + px, top + py, rgb);
        for (int dy = 0; dy < kZoom; ++dy)
          for (int dx = 0; dx < kZoom; ++dx)
            Put(sheet, zoomLeft + px * kZoom + dx, top + py * kZoom + dy, rgb);
      }
  }
  return true;
}

std::string ArchiveReport(const std::vector<uint8_t>& archive) {
  std::vector<Decoded> patterns;
  std::string error;
  if (!DecodeAll(archive, &patterns, &error)) return error + "\n";
  std::ostringstream out;
  for (size_t k = 0; k < patterns.size(); ++k) {
    const DarEntry& e = patterns[k].entry;
    out << k << ' ' << (e.name ? e.name : "-") << ' ' << e.width << 'x' << e.height
        << " pitch " << e.pitch << " L " << e.headerLength << '\n';
  }
  out << "size " << archive.size() << '\n';
  return out.str();
}
