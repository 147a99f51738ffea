// Helpers shared by the music tests: a private working folder and files in it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Moves the process into a fresh folder under /tmp for the test's length.
class TempFolder {
 public:
  TempFolder() {
    char dir[] = "/tmp/mipo-music-XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
    char here[4096];
    if (getcwd(here, sizeof here)) previous_ = here;
    if (path_.empty() || chdir(path_.c_str()) != 0) std::abort();
  }
  ~TempFolder() {
    if (chdir(previous_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) return;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_, previous_;
};

inline void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shipped song as the native tree built it: its assets lie beside its
// tests folder.
inline std::string ShippedSong() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  path.erase(path.rfind('/'));
  return path + "/../assets/bgm.mid";
}
