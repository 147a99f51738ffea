// The art's 256-colour table, built from a readable list of named colours.
//
// Source lines (text after '#' is ignored):
//   colour <name> <r> <g> <b>      a key colour, given the next free index
//   blend <name1> <name2> <n>      n colours evenly spaced between two keys
// Indices 0-7 and 248-255 hold the sixteen standard Windows colours,
// 8, 9, 246 and 247 are black (the system owns those entries on an 8-bit
// screen, so the art never uses them), and the art's colours fill 10-245
// in the order given; unused art entries stay black.
#pragma once

#include <map>
#include <string>

#include "patterns/dar_writer.h"

constexpr int kArtFirstIndex = 10;
constexpr int kArtLastIndex = 245;

struct ArtPalette {
  DarPalette colours{};
  int used = kArtFirstIndex;           // one past the last art entry
  std::map<std::string, int> names;    // key colour name -> index
};

// The sixteen standard colours at both ends, black elsewhere.
DarPalette StandardPalette();

bool ArtPaletteRead(const std::string& path, ArtPalette* palette, std::string* error);

// Writes the colour table as a JASC-PAL text file (what darpack reads).
bool ArtPaletteWriteJasc(const std::string& path, const DarPalette& colours, std::string* error);
