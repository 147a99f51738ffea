// The DAR archive: a 256-colour table and run-length encoded 8-bit patterns,
// read in place. All fields are little-endian; rows are stored bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kDarMagic[5] = {'D', 'A', 'R', ':', '8'};
constexpr size_t kDarVersionOffset = 5;
constexpr size_t kDarCountOffset = 6;
constexpr size_t kDarHeaderSize = 8;           // magic, version and pattern count
constexpr size_t kDarPaletteBlockOffset = 8;   // what pattern records point to
constexpr size_t kDarColourTableOffset = 12;   // the writer's colour table
constexpr size_t kDarEntryTableOffset = 1036;  // always, whatever the block says
constexpr int kDarMaxVersion = 1;

// One entry of the entry table as the reader sees it.
struct DarEntry {
  uint16_t headerLength;  // L: 8 for version 0
  int16_t width;
  int16_t height;         // stored rows
  uint16_t pitch;
  int16_t background;     // negative: no transparency
  int16_t hotX, hotY;
  int16_t visibleHeight;
  const char* name;       // inside the archive, or null
  const uint8_t* pixels;  // first stored row (the bottom line)
  const uint8_t* next;    // the following entry
};

inline uint16_t DarU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t DarS16(const uint8_t* p) { return static_cast<int16_t>(DarU16(p)); }
inline uint32_t DarU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool DarHasMagic(const uint8_t* image);
inline int DarVersion(const uint8_t* image) { return image[kDarVersionOffset]; }
inline int DarPatternCount(const uint8_t* image) { return DarU16(image + kDarCountOffset); }
// The colour table (blue, green, red, reserved) found from the palette block.
const uint8_t* DarColourTable(const uint8_t* paletteBlock);

// Reads the entry at `entry` for the archive's version: takes from the header
// only what its length covers and skips the rest. Returns entry.next.
const uint8_t* DarReadEntry(const uint8_t* entry, int version, DarEntry* out);

// How many of the archive's patterns, from the first on, lie wholly inside
// its `size` bytes (entry and stored rows): all of them for a sound
// archive, fewer for one cut short, 0 when even the header is cut.
int DarWholePatterns(const uint8_t* image, size_t size);

// Decodes one stored row: writes opaque pixels into out[x] and sets
// opaque[x] to 1 for them (either may be null). Reads nothing after the
// point where x reaches width. Returns the number of bytes the row's runs
// took.
size_t DarDecodeRow(const uint8_t* row, int width, uint8_t* out, uint8_t* opaque);
