/*
 * Makes missing folders if asked, opens the path, then judges owner and mode through the
 * descriptor; on success the caller owns that descriptor and must close it.
 */
#include "private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Makes the folder and the ones above it that are missing.
void MakeFolders(const std::string& path) {
  // For "/a/b" this tries "/a", then "/a/b"; mkdir's failures are ignored, since the caller's open
  // reports what matters.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    mkdir(path.substr(0, at).c_str(), 0700);
  }
}

}  // namespace

int OpenPrivateFolder(const std::string& dir, const std::string& what, bool make, std::string* why) {
  const std::string named = what + " \"" + dir + "\"";
  if (dir.empty() || dir[0] != '/') {
    *why = what + " is not an absolute path";
    return -1;
  }
  if (make) MakeFolders(dir);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved before lstat, which may overwrite errno.
    const int error = errno;
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      *why = named + " is a link";
    } else if (error == ENOTDIR) {
      *why = named + " is not a folder";
    } else {
      *why = named + " cannot be opened (" + std::strerror(error) + ")";
    }
    return -1;
  }
  // Mode 0755 passes and 0775 does not: others may read, not write.
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    *why = named + " is another user's";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "others may write " + named;
  } else {
    why->clear();
    return fd;
  }
  close(fd);
  return -1;
}
