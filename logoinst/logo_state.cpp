#include "logo_state.h"

#include <cstdint>

bool operator==(const LogoState& a, const LogoState& b) {
  if (a.installed != b.installed) return false;
  for (int i = 0; i < kLogoFileCount; ++i) {
    if (a.backedUp[i] != b.backedUp[i]) return false;
  }
  return true;
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

bool LogoReadBool(const char* text, bool defaultValue) {
  if (!text) return defaultValue;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (!*p) return defaultValue;
  // A 32-bit integer, as the value was always meant to hold; anything
  // larger is not an integer of ours.
  uint64_t value = 0;
  const uint64_t limit = negative ? 0x80000000u : (base == 16 ? 0xFFFFFFFFu : 0x7FFFFFFFu);
  for (; *p; ++p) {
    int d = DigitValue(*p);
    if (d >= base) return defaultValue;
    value = value * base + d;
    if (value > limit) return defaultValue;
  }
  return value != 0;
}

const char* LogoBoolText(bool value) { return value ? "1" : "0"; }
