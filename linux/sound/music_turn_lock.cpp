#include "music_turn_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string MusicLockPath(const char* runtimeDir, const char* waylandDisplay) {
  return SessionLockPath(runtimeDir, waylandDisplay, "music");
}

std::string SessionLockPath(const char* dir, const char* waylandDisplay, const char* purpose) {
  if (!dir || dir[0] != '/') return "";
  std::string display = waylandDisplay && *waylandDisplay ? waylandDisplay : "wayland-0";
  const size_t slash = display.rfind('/');
  if (slash != std::string::npos) display = display.substr(slash + 1);
  return std::string(dir) + "/mipo-saver-" + purpose + "-" + display + ".lock";
}

bool LockMusicTurn::Take() {
  if (held_) return true;
  if (path_.empty()) return true;
  if (fd_ < 0) {
    // Never through a link: the runtime folder is the user's own, but the
    // file is only ever a plain file of ours.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return held_ = true;  // nobody to share with through it
  }
  held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return held_;
}

void LockMusicTurn::Give() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
  fd_ = -1;
  held_ = false;
}
