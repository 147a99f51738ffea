// The process-wide pattern table: numbers 0..2047 mapped onto images inside
// loaded DAR archives, and the table of loaded archives. Registration copies
// nothing; records point into the archive, which must stay in memory,
// 4-byte aligned and unchanged while any of its patterns is registered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dibra/dibra.h"

constexpr int kPatMax = 2048;     // pattern numbers 0..2047
constexpr int kPatSlots = 32;     // archive slots; slot 0 is never used
constexpr int kPatKindResource = 2;

struct PatternRecord {
  const uint8_t* paletteBlock;  // non-null exactly when registered
  const uint8_t* pixels;        // first stored row
  void* bitmapBits;             // null: kept for the record's layout, which other
                                // pattern kinds of the library fill
  uint16_t archiveSlot;
  uint16_t reserved;
  int16_t width;
  int16_t visibleHeight;
  int16_t topOffset;
  int16_t storedHeight;
  int16_t hotX;
  int16_t hotY;
  int32_t pitch;
  int32_t background;
  void* displayObject;          // null: kept for the record's layout, as above
  const char* name;
};

struct ArchiveSlot {
  int32_t refCount;  // 0: free
  int32_t kind;
  void* memory;      // the resource's memory handle; kept, never freed
  const uint8_t* image;
};

extern PatternRecord PatTable[kPatMax];
extern int PatMark;        // one more than the highest number registration reached
extern ArchiveSlot PatSlots[kPatSlots];
extern int PatSlotMark;    // one more than the highest slot in use

// Registers up to maxCount patterns of the archive at `image` as numbers
// first, first + 1, ... Returns the number registered (0 on any failure).
int PatEntryDARImage(int first, int maxCount, int kind, const uint8_t* image);

// Registers patterns of the DAR archive stored as resource (type, name) of
// module. handleOut (may be null) receives the resource's memory handle.
// Platform: PatEntryDARWith and the platform's resource loader.
int PatEntryDAR(int first, int count, void* module, const char* name, const char* type,
                void** handleOut);

// Finds and loads a resource. Returns 0 when it cannot be found or loaded;
// else 1 with *memory set to its handle, *image to its locked bytes (null
// when the lock yields nothing) and *size to their number.
using PatResourceLoader = int (*)(void* module, const char* name, const char* type, void** memory,
                                  const uint8_t** image, size_t* size);

// The steps of PatEntryDAR, with the resource found and loaded by `load`.
int PatEntryDARWith(PatResourceLoader load, int first, int count, void* module, const char* name,
                    const char* type, void** handleOut);

void PatFree(int number);
void PatFreeFrom(int first);

// Platform: the PatResourceLoader of the program's resources.
int PatLoadResource(void* module, const char* name, const char* type, void** memory,
                    const uint8_t** image, size_t* size);

// The colour table stored with a registered pattern's archive, as the
// library builds a palette from it: a program's resource is never written.
// For a number that is not registered, the null table: the library then
// uses the instance's own colours.
DibraColourTable PatColourTable(unsigned number);
