// The installer's file operations on Windows, through the wide API so that
// any folder name works.
#include <windows.h>

#include "logo_files.h"
#include "logo_wide_win32.h"

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesW(LogoWiden(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Rename(const std::string& from, const std::string& to) {
  // No MOVEFILE_REPLACE_EXISTING: a rename never destroys a file.
  return MoveFileExW(LogoWiden(from).c_str(), LogoWiden(to).c_str(), 0) != 0;
}

bool Copy(const std::string& from, const std::string& to) {
  return CopyFileW(LogoWiden(from).c_str(), LogoWiden(to).c_str(), TRUE) != 0;
}

bool Remove(const std::string& path) { return DeleteFileW(LogoWiden(path).c_str()) != 0; }

const LogoFileSystem kWin32FileSystem = {Exists, Rename, Copy, Remove};

}  // namespace

const LogoFileSystem& LogoPlatformFileSystem() { return kWin32FileSystem; }
