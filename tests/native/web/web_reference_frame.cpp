// web_reference_frame ARCHIVE WIDTH HEIGHT DPI OBJECTS FRAMES OUT.rgba: the
// canvas the page must show after FRAMES frames (reference_canvas.h), as
// raw RGBA bytes, for the page's tests in the browser.
#include <cstdio>
#include <cstdlib>

#include "patterns/pattern_table.h"
#include "reference_canvas.h"
#include "shipped_archive.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: web_reference_frame ARCHIVE WIDTH HEIGHT DPI OBJECTS FRAMES OUT.rgba\n");
    return 2;
  }
  const std::vector<uint32_t> archive = ReadShippedArchive(argv[1]);
  const uint8_t* image = reinterpret_cast<const uint8_t*>(archive.data());
  if (archive.empty() || PatEntryDARImage(0, 27, kPatKindResource, image) != 27) {
    std::fprintf(stderr, "web_reference_frame: %s: no art\n", argv[1]);
    return 1;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width < 1 || height < 1) return 2;
  const std::vector<uint8_t> canvas =
      ReferenceCanvas(width, height, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                      reinterpret_cast<const uint8_t*>(PatColourTable(0).colours));
  std::FILE* out = std::fopen(argv[7], "wb");
  if (!out || std::fwrite(canvas.data(), 1, canvas.size(), out) != canvas.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "web_reference_frame: %s: cannot write\n", argv[7]);
    return 1;
  }
  return 0;
}
