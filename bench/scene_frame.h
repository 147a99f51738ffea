// The saver's frame as the scene issues it, at 1024 x 768: for each of 100
// flakes the left and right corner decorations then the flake, then the
// box, the cat and 50 grape sprigs. The sprites have the sizes of the
// saver's art and shapes of similar coverage, described below.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "patterns/dar_writer.h"

namespace bench {

constexpr int kFrameWidth = 1024, kFrameHeight = 768;
constexpr uint8_t kClear = 249;  // the transparent index

enum Sprite { kLeftCorner, kRightCorner, kFlake, kBox, kCat, kSprig, kSpriteCount };

struct Draw {
  int sprite, x, y;
};

inline uint8_t Colour(int x, int y) { return static_cast<uint8_t>(10 + (x * 3 + y * 5) % 230); }

// Inside a filled ellipse centred at (cx, cy) with radii rx, ry.
inline bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

inline DarImage Shape(int w, int h, bool (*opaque)(int x, int y, int w, int h)) {
  DarImage im;
  im.width = w;
  im.height = h;
  im.background = kClear;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.pixels.push_back(opaque(x, y, w, h) ? Colour(x, y) : kClear);
  return im;
}

// A vine hanging from the top-left corner: a thick branch along the top,
// a stem down the side, leaves and grape bunches along them.
inline bool Vine(int x, int y, int w, int h) {
  if (y < 28 && y > 6 + 6 * std::sin(x / 17.0)) return true;
  if (x < 30 && x > 8 + 6 * std::sin(y / 13.0)) return true;
  for (int k = 0; k < 6; ++k) {
    const double cx = 50 + k * 38, cy = 45 + (k % 3) * 22;
    if (InEllipse(x, y, cx, cy, 17, 25) && (x + y) % 7 != 0) return true;
    const double sy = 60 + k * 30, sx = 45 + (k % 2) * 24;
    if (InEllipse(x, y, sx, sy, 14 + k % 3, 12) && sy < h) return true;
  }
  return x + y < 40 || (x > w - 20 && y < 8);
}

inline DarImage Mirrored(DarImage im) {
  for (int y = 0; y < im.height; ++y) {
    uint8_t* row = &im.pixels[static_cast<size_t>(y) * im.width];
    for (int a = 0, b = im.width - 1; a < b; ++a, --b) std::swap(row[a], row[b]);
  }
  return im;
}

inline std::vector<DarImage> SceneImages() {
  std::vector<DarImage> images(kSpriteCount);
  images[kLeftCorner] = Shape(280, 240, Vine);
  images[kRightCorner] = Mirrored(images[kLeftCorner]);
  images[kFlake] = Shape(2, 2, [](int x, int y, int, int) { return x == y; });
  // The box: a crate with a heap of grapes on top.
  images[kBox] = Shape(100, 100, [](int x, int y, int, int) {
    return (y >= 40 && x >= 4 && x < 96) || InEllipse(x, y, 50, 40, 38, 32) || InEllipse(x, y, 30, 22, 12, 12);
  });
  // The cat: body, head, ears, tail and feet.
  images[kCat] = Shape(118, 115, [](int x, int y, int, int) {
    return InEllipse(x, y, 62, 72, 44, 34) || InEllipse(x, y, 36, 38, 30, 27) ||
           (y < 20 && y > 2 && (std::abs(x - 18) < (y - 2) / 2 || std::abs(x - 52) < (y - 2) / 2)) ||
           InEllipse(x, y, 106, 52, 7, 28) || (y >= 100 && (x % 30) < 16 && x > 20);
  });
  // A grape sprig: a stem, a leaf and a bunch of berries.
  images[kSprig] = Shape(120, 100, [](int x, int y, int, int) {
    if (x >= 57 && x < 62 && y < 25) return true;
    if (InEllipse(x, y, 85, 16, 22, 12)) return true;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c <= 4 - r; ++c)
        if (InEllipse(x, y, 26 + c * 17 + r * 8.5, 30 + r * 15, 8, 8)) return true;
    return false;
  });
  return images;
}

// The draw list, back to front, with positions as a running scene has them.
inline std::vector<Draw> SceneDraws() {
  std::mt19937 rng(3);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Draw> draws;
  for (int k = 0; k < 100; ++k) {
    draws.push_back({kLeftCorner, 0, 0});
    draws.push_back({kRightCorner, kFrameWidth - 280, 0});
    draws.push_back({kFlake, pick(-2, kFrameWidth), pick(-2, kFrameHeight)});
  }
  draws.push_back({kBox, 560, 640});
  draws.push_back({kCat, 600, 560});
  for (int k = 0; k < 50; ++k) draws.push_back({kSprig, pick(-60, kFrameWidth - 60), pick(300, kFrameHeight - 60)});
  return draws;
}

}  // namespace bench
