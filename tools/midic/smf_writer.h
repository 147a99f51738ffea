// Writes a compiled score as a Standard MIDI File, format 1: a conductor
// track (name, copyright, meter, tempo) and one track per part that sets
// bank, program, volume and pan at tick 0 before its notes.
#pragma once

#include <cstdint>
#include <vector>

#include "score.h"

std::vector<uint8_t> WriteSmf(const CompiledScore& score);
