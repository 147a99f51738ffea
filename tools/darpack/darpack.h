// Packs images into a DAR archive from a manifest.
//
// Manifest lines (blank lines and text after '#' are ignored):
//   palette <file>         JASC-PAL text file with 256 colours (required)
//   background <index>     transparent index of the images (default 249)
//   <number> <name|-> <image.png> [<hot x> <hot y>]
// Numbers start at 0 and follow each other; a name starts a group. Paths are
// relative to the manifest. An 8-bit indexed PNG gives its indices as they
// are; any other PNG is mapped onto the palette, alpha below 128 becoming
// the transparent index and every other pixel the nearest colour (never the
// transparent index itself).
#pragma once

#include <string>
#include <vector>

#include "patterns/dar_writer.h"

bool DarpackReadPalette(const std::string& path, DarPalette* palette, std::string* error);

// Maps RGBA pixels onto the palette as described above.
std::vector<uint8_t> DarpackMapRgba(const std::vector<uint8_t>& rgba, const DarPalette& palette,
                                    int transparent);

// Reads the manifest and its images; returns the archive, or an empty vector
// with a reason ("file:line: ...") in *error.
std::vector<uint8_t> DarpackBuild(const std::string& manifestPath, std::string* error);
