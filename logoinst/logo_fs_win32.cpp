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

// Clears a file's read-only attribute. A copy takes the attribute along
// from a package unpacked from a read-only medium or archive, and
// DeleteFileW refuses a read-only file.
bool MakeWritable(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

bool Copy(const std::string& from, const std::string& to) {
  const std::wstring target = LogoWiden(to);
  return CopyFileW(LogoWiden(from).c_str(), target.c_str(), TRUE) != 0 && MakeWritable(target);
}

bool Remove(const std::string& path) {
  const std::wstring file = LogoWiden(path);
  return MakeWritable(file) && DeleteFileW(file.c_str()) != 0;
}

const LogoFileSystem kWin32FileSystem = {Exists, Rename, Copy, Remove};

}  // namespace

const LogoFileSystem& LogoPlatformFileSystem() { return kWin32FileSystem; }
