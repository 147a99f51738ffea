#include "music_turn_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "private_folder.h"

namespace {

// The name of the display's socket: the last part of its path.
std::string DisplayName(const char* waylandDisplay) {
  std::string display = waylandDisplay && *waylandDisplay ? waylandDisplay : "wayland-0";
  const size_t slash = display.rfind('/');
  return slash == std::string::npos ? display : display.substr(slash + 1);
}

// The whole path of the display's socket, as libwayland finds it.
std::string SocketPath(const char* runtimeDir, const char* waylandDisplay) {
  const std::string display = waylandDisplay && *waylandDisplay ? waylandDisplay : "wayland-0";
  if (display[0] == '/') return display;
  return std::string(runtimeDir ? runtimeDir : "") + "/" + display;
}

std::string HostName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  std::string name = host;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// FNV-1a, 64 bits, as 16 hex digits.
std::string Hashed(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  char out[17];
  for (int i = 15; i >= 0; --i, h >>= 4) out[i] = "0123456789abcdef"[h & 15];
  out[16] = 0;
  return out;
}

// What a session's lock is for: its name and what the savers do with it.
struct LockPurpose {
  const char* name;      // in the file's name
  const char* meeting;   // what the savers do through the lock
  const char* alone;     // what they do without one
};
constexpr LockPurpose kMusic{"music", "take turns at the music",
                             "the music plays without taking turns with the session's other savers"};
constexpr LockPurpose kIdle{"idle", "keep to one -idle", "more than one -idle may run in the session"};

MusicLockPlace FindLockPlace(const LockPurpose& purpose, const char* runtimeDir, const char* waylandDisplay,
                             const std::string& cacheDir) {
  MusicLockPlace place;
  const std::string display = DisplayName(waylandDisplay);
  std::string why = "XDG_RUNTIME_DIR is not set";
  if (runtimeDir && *runtimeDir) {
    place.folder = OpenPrivateFolder(runtimeDir, "the runtime folder", false, &why);
    if (place.folder >= 0) {
      place.path = runtimeDir;
      place.name = std::string("mipo-saver-") + purpose.name + "-" + display + ".lock";
      return place;
    }
  }
  std::string cacheWhy = "there is no cache folder";
  if (!cacheDir.empty()) place.folder = OpenPrivateFolder(cacheDir, "the cache folder", true, &cacheWhy);
  if (place.folder >= 0) {
    place.path = cacheDir;
    place.name = std::string(purpose.name) + "-" + HostName() + "-" + display + "-" +
                 Hashed(SocketPath(runtimeDir, waylandDisplay)) + ".lock";
    place.note = why + "; the savers of the session " + purpose.meeting + " through \"" + cacheDir + "\" instead";
  } else {
    place.note = why + ", and " + cacheWhy + ": " + purpose.alone;
  }
  return place;
}

}  // namespace

MusicLockPlace FindMusicLockPlace(const char* runtimeDir, const char* waylandDisplay,
                                  const std::string& cacheDir) {
  return FindLockPlace(kMusic, runtimeDir, waylandDisplay, cacheDir);
}

MusicLockPlace FindIdleLockPlace(const char* runtimeDir, const char* waylandDisplay, const std::string& cacheDir) {
  return FindLockPlace(kIdle, runtimeDir, waylandDisplay, cacheDir);
}

LockMusicTurn::~LockMusicTurn() {
  Give();
  if (place_.folder >= 0) close(place_.folder);
}

void LockMusicTurn::Place(MusicLockPlace place) {
  Give();
  if (place_.folder >= 0) close(place_.folder);
  place_ = std::move(place);
  placed_ = true;
  alone_ = false;
}

bool LockMusicTurn::Take(std::string* said) {
  if (held_) return true;
  if (place_.folder < 0 || alone_) return held_ = true;  // nobody to share with
  if (fd_ < 0) {
    // Nobody else can have put anything in the folder; still, the file is
    // only ever a plain file of ours, never reached through a link.
    fd_ = openat(place_.folder, place_.name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      *said = "the music's lock file \"" + place_.path + "/" + place_.name + "\" cannot be had (" +
              std::strerror(fd_ < 0 ? errno : EINVAL) + "): the music plays without taking turns";
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      alone_ = true;
      return held_ = true;
    }
  }
  held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return held_;
}

void LockMusicTurn::Give() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
  fd_ = -1;
  held_ = false;
}
