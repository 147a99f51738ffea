#include <windows.h>

#include "patterns/pattern_table.h"

int PatLoadResource(void* module, const char* name, const char* type, void** memory,
                    const uint8_t** image, size_t* size) {
  HRSRC found = FindResourceA(static_cast<HMODULE>(module), name, type);
  HGLOBAL loaded = found ? LoadResource(static_cast<HMODULE>(module), found) : nullptr;
  if (!loaded) return 0;
  *memory = loaded;
  *image = static_cast<const uint8_t*>(LockResource(loaded));
  *size = SizeofResource(static_cast<HMODULE>(module), found);
  return 1;
}

int PatEntryDAR(int first, int count, void* module, const char* name, const char* type,
                void** handleOut) {
  return PatEntryDARWith(PatLoadResource, first, count, module, name, type, handleOut);
}
