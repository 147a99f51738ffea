#include <array>

#include "patterns/pat_blit.h"

namespace {

// The first quarter period, trunc(128 * sin(2 * pi * i / 256)) held to 127:
// within one unit of 127 * sin everywhere, and flat at the crest (59..69).
constexpr int8_t kQuarter[65] = {
    0,   3,   6,   9,   12,  15,  18,  21,  24,  28,  31,  34,  37,  40,  43,  46,  48,
    51,  54,  57,  60,  63,  65,  68,  71,  73,  76,  78,  81,  83,  85,  88,  90,  92,
    94,  96,  98,  100, 102, 104, 106, 108, 109, 111, 112, 114, 115, 117, 118, 119, 120,
    121, 122, 123, 124, 124, 125, 126, 126, 127, 127, 127, 127, 127, 127};

// The rest by symmetry, so that sine[128 - i] = sine[i] and
// sine[i + 128] = -sine[i] hold exactly.
constexpr std::array<int8_t, 256> BuildSine() {
  std::array<int8_t, 256> s{};
  for (int i = 0; i <= 64; ++i) {
    s[i] = kQuarter[i];
    s[128 - i] = kQuarter[i];
  }
  for (int i = 0; i < 128; ++i) s[i + 128] = static_cast<int8_t>(-s[i]);
  return s;
}

}  // namespace

const std::array<int8_t, 256> PatSine = BuildSine();
