// The installer's file operations on POSIX systems, where its logic is
// tested over temporary directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "logo_files.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
  // link + unlink never replaces an existing name, as MoveFileEx without
  // MOVEFILE_REPLACE_EXISTING does not.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return false;
  }
  return true;
}

bool Copy(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) unlink(to.c_str());
  return ok;
}

bool Remove(const std::string& path) { return unlink(path.c_str()) == 0; }

const LogoFileSystem kPosixFileSystem = {Exists, Rename, Copy, Remove};

}  // namespace

const LogoFileSystem& LogoPlatformFileSystem() { return kPosixFileSystem; }
