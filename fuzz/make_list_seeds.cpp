// Writes the starting corpus of the list editor's fuzz target into
// FOLDER/xscreensaver_list: the shapes of ~/.xscreensaver its tests use
// (first byte 0), and the defaults file alone, as when there is no file
// (first byte 1).
#include <cstdio>
#include <string>

#include "xscreensaver_shapes.h"

namespace {

bool Write(const std::string& path, char first, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fputc(first, f) != EOF && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_list_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/xscreensaver_list/";
  bool ok = Write(dir + "defaults", 1, xss_shapes::kDefaults);
  int k = 0;
  for (const xss_shapes::Shape& s : xss_shapes::Shapes())
    if (s.exists) ok &= Write(dir + "shape" + std::to_string(k++), 0, s.text);
  if (!ok) std::fprintf(stderr, "make_list_seeds: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
