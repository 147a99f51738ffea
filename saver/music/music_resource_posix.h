// Resources for the native build: named byte blocks registered in memory,
// standing in for the program's resource section.
#pragma once

#include <cstdint>

// Makes bytes findable as resource (name, type); null bytes removes it. The
// bytes must outlive their use.
void MusicRegisterResource(const char* name, const char* type, const uint8_t* bytes,
                           uint32_t size);
