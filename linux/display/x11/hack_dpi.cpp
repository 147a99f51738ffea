/*
 * Two independent ways to a whole DPI, resource text or physical size, both ending in Rounded,
 * with 0 meaning no answer.
 */
#include "hack_dpi.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A DPI as an int, or 0 for anything not a sensible positive number.
int Rounded(double dpi) {
  // Written negated so that NaN, which strtod can return, fails too; 0.5 is the least that rounds
  // to 1.
  if (!(dpi >= 0.5) || dpi > 1e6) return 0;
  return static_cast<int>(std::lround(dpi));
}

}  // namespace

int DpiFromResources(const char* resources) {
  if (!resources) return 0;
  static const char kName[] = "Xft.dpi:";
  for (const char* line = resources; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    if (std::strncmp(line, kName, sizeof kName - 1) == 0) {
      const char* value = line + sizeof kName - 1;
      while (value < end && (*value == ' ' || *value == '\t')) ++value;
      char* stop = nullptr;
      // strtod skips newlines, so an empty value may read the next line's number; stop then lies
      // past end and gives 0.
      const double dpi = std::strtod(value, &stop);
      while (stop && stop < end && (*stop == ' ' || *stop == '\t' || *stop == '\r')) ++stop;
      // xrdb keeps one line a name.
      return stop == end && stop != value ? Rounded(dpi) : 0;
    }
    line = *end ? end + 1 : end;
  }
  return 0;
}

int DpiFromSize(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return 0;
  // 3840 pixels across 600 mm give 162.56, so 163.
  return Rounded(pixels * 25.4 / millimetres);
}
