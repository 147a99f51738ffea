#include "patterns/dar_format.h"

#include <cstring>

bool DarHasMagic(const uint8_t* image) {
  return std::memcmp(image, kDarMagic, sizeof kDarMagic) == 0;
}

const uint8_t* DarColourTable(const uint8_t* paletteBlock) {
  return paletteBlock + DarU32(paletteBlock);
}

const uint8_t* DarReadEntry(const uint8_t* entry, int version, DarEntry* out) {
  const uint8_t* h = entry;
  uint16_t length = 8;
  if (version >= 1) {
    length = DarU16(entry);
    h = entry + 2;
  }
  out->headerLength = length;
  out->width = DarS16(h + 0);
  out->height = DarS16(h + 2);
  out->pitch = DarU16(h + 4);
  out->background = DarS16(h + 6);
  out->hotX = out->hotY = 0;
  out->visibleHeight = out->height;
  out->name = nullptr;
  // Offsets below count from the entry's start, length field included.
  if (version >= 1 && length >= 14) {
    out->hotX = DarS16(entry + 10);
    out->hotY = DarS16(entry + 12);
    out->visibleHeight = DarS16(entry + 14);
  }
  if (version >= 1 && length >= 16) out->name = reinterpret_cast<const char*>(entry + 17);
  out->pixels = h + (version >= 1 ? length : 8);
  out->next = out->pixels + static_cast<ptrdiff_t>(out->height) * out->pitch;
  return out->next;
}

int DarWholePatterns(const uint8_t* image, size_t size) {
  if (size < kDarEntryTableOffset || !DarHasMagic(image)) return 0;
  const int version = DarVersion(image);
  const int count = DarPatternCount(image);
  size_t at = kDarEntryTableOffset;  // offsets, so that nothing points past the end
  for (int k = 0; k < count; ++k) {
    // The fixed header fields are read whatever the stated length.
    const size_t lengthField = version >= 1 ? 2 : 0;
    if (size - at < lengthField + 8) return k;
    const size_t length = version >= 1 ? DarU16(image + at) : 8;
    const size_t rows = at + lengthField + length;
    if (rows > size) return k;
    DarEntry e;
    DarReadEntry(image + at, version, &e);
    if (e.height < 0) return k;
    const size_t bytes = static_cast<size_t>(e.height) * e.pitch;
    if (size - rows < bytes) return k;
    at = rows + bytes;
  }
  return count;
}

size_t DarDecodeRow(const uint8_t* row, int width, uint8_t* out, uint8_t* opaque) {
  const uint8_t* p = row;
  int x = 0;
  while (x < width) {
    const int skip = DarU16(p), count = DarU16(p + 2);
    p += 4;
    x += skip;
    if (x >= width) break;
    for (int i = 0; i < count && x + i < width; ++i) {
      if (out) out[x + i] = p[i];
      if (opaque) opaque[x + i] = 1;
    }
    x += count;
    p += (count + 3) & ~3;
  }
  return static_cast<size_t>(p - row);
}
