#include <windows.h>

#include "music/data_source.h"

bool MusicFindResource(const char* name, const char* type, const uint8_t** bytes,
                       uint32_t* size) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceA(self, name, type);
  HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
  const void* locked = loaded ? LockResource(loaded) : nullptr;
  if (!locked) return false;
  *bytes = static_cast<const uint8_t*>(locked);
  *size = SizeofResource(self, found);
  return true;
}
