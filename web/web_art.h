// The shipped pattern archive, built into the module (web_art.cpp is
// generated from the archive by the build).
#pragma once

#include <cstdint>

extern const uint8_t kWebArt[];
