// darpack MANIFEST OUTPUT: builds a DAR archive (see darpack.h).
#include <cstdio>
#include <fstream>

#include "darpack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: darpack MANIFEST OUTPUT.dar\n");
    return 2;
  }
  std::string error;
  std::vector<uint8_t> archive = DarpackBuild(argv[1], &error);
  if (archive.empty()) {
    std::fprintf(stderr, "darpack: %s\n", error.c_str());
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::ofstream out(tmp, std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  out.close();
  if (!out || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "darpack: cannot write %s\n", argv[2]);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
