// Resources for the native build: named byte blocks registered in memory,
// standing in for a program's resource section.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the `size` bytes at `image` findable as resource (type, name) of
// module; a null image removes the entry. The bytes must outlive their use.
void PatRegisterResource(void* module, const char* name, const char* type, const uint8_t* image,
                         size_t size);
