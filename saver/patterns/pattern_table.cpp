#include "patterns/pattern_table.h"

#include <cstdlib>
#include <cstring>

#include "dibra/dibra_error.h"
#include "patterns/dar_format.h"

PatternRecord PatTable[kPatMax];
int PatMark = 0;
ArchiveSlot PatSlots[kPatSlots];
int PatSlotMark = 1;

namespace {

void ReleaseSlot(int slot) {
  ArchiveSlot& s = PatSlots[slot];
  if (--s.refCount > 0) return;
  if (slot != 0 && slot == PatSlotMark - 1) {
    --PatSlotMark;
    while (PatSlotMark > 1 && PatSlots[PatSlotMark - 1].refCount == 0) --PatSlotMark;
  }
}

// Whether numbers first.. fit the table: a first number outside it is
// refused, a count running past its end is cut. Both are reported.
bool FitToTable(int first, int* count, const char* context) {
  if (first < 0 || first >= kPatMax) {
    DibraError(-2, context);
    return false;
  }
  if (*count > kPatMax - first) {
    DibraError(-2, context);
    *count = kPatMax - first;
  }
  return true;
}

}  // namespace

int PatEntryDARImage(int first, int maxCount, int kind, const uint8_t* image) {
  if (!DarHasMagic(image)) return 0;
  int n = DarPatternCount(image);
  if (n > maxCount) n = maxCount;
  if (n <= 0) return 0;
  if (DarVersion(image) > kDarMaxVersion) {
    DibraError(-7, "PatEntryDAR...");
    return 0;
  }
  if (!FitToTable(first, &n, "PatEntryDARImage")) return 0;
  for (int k = 0; k < n; ++k) PatFree(first + k);
  if (PatMark < first + n) {
    for (int i = PatMark; i < first + n; ++i) PatTable[i].paletteBlock = nullptr;
    PatMark = first + n;
  }

  int slot = PatSlotMark;
  for (int s = 1; s < PatSlotMark; ++s)
    if (PatSlots[s].refCount == 0) {
      slot = s;
      break;
    }
  if (slot >= kPatSlots) return 0;
  PatSlots[slot] = ArchiveSlot{n, kind, nullptr, image};

  const int version = DarVersion(image);
  const uint8_t* entry = image + kDarEntryTableOffset;
  for (int k = 0; k < n; ++k) {
    DarEntry e;
    entry = DarReadEntry(entry, version, &e);
    PatternRecord& r = PatTable[first + k];
    r.paletteBlock = image + kDarPaletteBlockOffset;
    r.pixels = e.pixels;
    r.bitmapBits = nullptr;
    r.archiveSlot = static_cast<uint16_t>(slot);
    r.reserved = 0;
    r.width = e.width;
    r.visibleHeight = e.visibleHeight;
    r.topOffset = 0;
    r.storedHeight = e.height;
    r.hotX = e.hotX;
    r.hotY = e.hotY;
    r.pitch = e.pitch;
    r.background = e.background;
    r.displayObject = nullptr;
    r.name = e.name;
  }
  if (slot == PatSlotMark) ++PatSlotMark;
  return n;
}

int PatEntryDARWith(PatResourceLoader load, int first, int count, void* module, const char* name,
                    const char* type, void** handleOut) {
  if (handleOut) *handleOut = nullptr;
  // A negative first number would wrap in the unsigned sum below and pass.
  if (first < 0 ||
      static_cast<uint32_t>(first) + static_cast<uint32_t>(count) > static_cast<uint32_t>(kPatMax)) {
    DibraError(-2, "PatEntryDAR");
    if (first < 0) return 0;
    count = kPatMax - first;
    if (count <= 0) return 0;
  }
  void* memory = nullptr;
  const uint8_t* image = nullptr;
  size_t size = 0;
  if (!load(module, name, type, &memory, &image, &size)) {
    DibraError(-1, name);
    return 0;
  }
  int result = 0;
  // Even the magic is not read from a resource too short for the header.
  if (image && size >= kDarHeaderSize) {
    // A resource cut short keeps only its whole patterns: nothing is read
    // past its end. An archive of an unknown version is refused from its
    // header alone, before any entry is walked.
    const bool known = DarVersion(image) <= kDarMaxVersion;
    const int whole = known ? DarWholePatterns(image, size) : count;
    result = PatEntryDARImage(first, count < whole ? count : whole, kPatKindResource, image);
    if (result > 0) PatSlots[PatTable[first].archiveSlot].memory = memory;
  }
  if (handleOut) *handleOut = memory;
  return result;
}

void PatFree(int number) {
  if (static_cast<uint32_t>(number) >= static_cast<uint32_t>(PatMark)) return;
  PatternRecord& r = PatTable[number];
  if (!r.paletteBlock) return;
  const int kind = PatSlots[r.archiveSlot].kind;
  ReleaseSlot(r.archiveSlot);
  if (kind == kPatKindResource) r.pixels = nullptr;
  // Patterns that own their memory (never made by this program's loaders).
  if (r.bitmapBits) {
    std::free(const_cast<uint8_t*>(r.paletteBlock));
    r.bitmapBits = nullptr;
  }
  if (r.pixels) {
    std::free(const_cast<uint8_t*>(r.pixels));
    r.pixels = nullptr;
  }
  r.paletteBlock = nullptr;
  if (number == PatMark - 1) {
    --PatMark;
    while (PatMark > 0 && !PatTable[PatMark - 1].paletteBlock) --PatMark;
  }
}

void PatFreeFrom(int first) {
  if (first < 0) first = 0;
  while (PatMark > first) {
    const int before = PatMark;
    PatFree(PatMark - 1);
    // A registration that failed for want of a slot leaves the mark above
    // unregistered numbers; step over them instead of looping for ever.
    if (PatMark == before) {
      --PatMark;
      while (PatMark > 0 && !PatTable[PatMark - 1].paletteBlock) --PatMark;
    }
  }
}

DibraColourTable PatColourTable(unsigned number) {
  if (number >= static_cast<unsigned>(PatMark) || !PatTable[number].paletteBlock) return {nullptr, 1};
  const PatternRecord& r = PatTable[number];
  uint32_t offset;
  std::memcpy(&offset, r.paletteBlock, sizeof offset);
  // Archives of other kinds are the program's own writable copies.
  const int kind = r.archiveSlot < kPatSlots ? PatSlots[r.archiveSlot].kind : 0;
  auto* colours = reinterpret_cast<DibraColour*>(const_cast<uint8_t*>(r.paletteBlock) + offset);
  return {colours, (kind == 0 || kind == kPatKindResource) ? 0 : 1};
}
