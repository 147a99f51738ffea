// One music per Wayland session: one saver covers every output there, but
// two may run (one the idle daemon started, one under a lock screen). They
// take turns through a lock (flock) on a file in the session's runtime
// folder: the one that holds it plays, the others stay silent and look
// again now and then; the lock goes with its holder's process however that
// ends, and another saver then takes the turn.
#pragma once

#include <string>

// The lock file of a session: in runtimeDir, named for the Wayland display
// (its last path part); "" when there is no runtime folder.
std::string MusicLockPath(const char* runtimeDir, const char* waylandDisplay);
// The same for another purpose: <dir>/mipo-saver-<purpose>-<display>.lock.
std::string SessionLockPath(const char* dir, const char* waylandDisplay, const char* purpose);

class LockMusicTurn {
 public:
  explicit LockMusicTurn(std::string path) : path_(std::move(path)) {}
  ~LockMusicTurn() { Give(); }
  LockMusicTurn(const LockMusicTurn&) = delete;
  LockMusicTurn& operator=(const LockMusicTurn&) = delete;

  // Takes the turn when no saver of the session holds it. True while this
  // one holds it (also when there is no lock file to share: then there is
  // nobody to share with).
  bool Take();
  // Whether this saver holds the turn (a lock once taken is never lost
  // while the saver runs).
  bool Held() const { return held_; }
  // Gives the turn up.
  void Give();

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};
