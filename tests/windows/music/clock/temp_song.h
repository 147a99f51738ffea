// A song built in a test, written to a fresh temporary file for the player
// to load by its path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The file's path; empty when it cannot be written.
inline std::string WriteTempSong(const std::vector<uint8_t>& song) {
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "sng", 0, path);
  FILE* f = std::fopen(path, "wb");
  if (!f) return "";
  const bool written = std::fwrite(song.data(), 1, song.size(), f) == song.size();
  std::fclose(f);
  return written ? path : "";
}
