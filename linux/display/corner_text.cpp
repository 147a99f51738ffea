#include "corner_text.h"

#include <algorithm>

namespace {

// A 5 x 7 face of what the frame-rate lines use: one row a byte, bit 4 the
// left column.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kFace[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
};

const uint8_t* Rows(char c) {
  for (const Glyph& g : kFace)
    if (g.c == c) return g.rows;
  return nullptr;
}

void Fill(const PixelTarget& t, int x0, int y0, int x1, int y1, uint32_t v) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, t.width);
  y1 = std::min(y1, t.height);
  for (int y = y0; y < y1; ++y) std::fill(t.pixels + static_cast<size_t>(y) * t.stride + x0,
                                          t.pixels + static_cast<size_t>(y) * t.stride + std::max(x0, x1), v);
}

}  // namespace

ScreenRect DrawCornerText(const PixelTarget& t, const std::string* lines, int count, int scale,
                          uint32_t black, uint32_t white) {
  const int dot = 2 * std::max(scale, 1);
  const int advance = 6 * dot, lineHeight = 9 * dot;
  const int pad = 2 * dot, margin = 5 * dot;
  const int boxWidth = kCornerTextColumns * advance + 2 * pad;
  const int boxHeight = count * lineHeight + 2 * pad;
  const int left = margin, top = t.height - margin - boxHeight;
  Fill(t, left, top, left + boxWidth, top + boxHeight, black);
  for (int i = 0; i < count; ++i) {
    const int n = std::min(static_cast<int>(lines[i].size()), kCornerTextColumns);
    for (int c = 0; c < n; ++c) {
      const uint8_t* rows = Rows(lines[i][static_cast<size_t>(c)]);
      if (!rows) continue;
      const int gx = left + pad + c * advance, gy = top + pad + i * lineHeight + dot;
      for (int ry = 0; ry < 7; ++ry)
        for (int rx = 0; rx < 5; ++rx)
          if (rows[ry] & (0x10 >> rx))
            Fill(t, gx + rx * dot, gy + ry * dot, gx + (rx + 1) * dot, gy + (ry + 1) * dot, white);
    }
  }
  ScreenRect box{std::max(left, 0), std::max(top, 0), std::min(left + boxWidth, t.width),
                 std::min(top + boxHeight, t.height)};
  if (box.Empty()) box = ScreenRect{};
  return box;
}
