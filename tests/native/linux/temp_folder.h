// A folder of its own for a test under /tmp, removed with what it holds.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/mipo-test-XXXXXX";
    const char* d = mkdtemp(name);
    path = d ? d : "/nonexistent";
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};
