// One music per Wayland session: one saver covers every output there, but
// two may run (one the idle daemon started, one under a lock screen). They
// take turns through a lock (flock) on a file of the session's: the one
// that holds it plays, the others stay silent and look again now and then;
// the lock goes with its holder's process however that ends, and another
// saver then takes the turn.
//
// The lock file is kept only in a folder of the user's own
// (private_folder.h): in a folder others may write, another user could
// make the file first and hold it, and silence the music for good. That
// is the session's runtime folder as it should be; where it is not, the
// user's cache folder (as every saver of the session finds it the same
// way, they still meet there); where neither is, the saver plays without
// taking turns.
#pragma once

#include <string>

// Where the savers of a session meet: a private folder and the lock file's
// name in it.
struct MusicLockPlace {
  int folder = -1;   // the folder's descriptor; -1: nowhere, no turns taken
  std::string path;  // the folder's path, for messages
  std::string name;  // the lock file's name in it
  std::string note;  // "" or, to be said once, why not the runtime folder
};

// The session's place: in runtimeDir ($XDG_RUNTIME_DIR) the file
// mipo-saver-music-<display>.lock, <display> the last path part of
// waylandDisplay; else in cacheDir (made when missing) a file named for
// the machine and the display's socket, so that neither the sessions of
// other machines (a home shared over the network) nor the other sessions
// of this one meet there.
MusicLockPlace FindMusicLockPlace(const char* runtimeDir, const char* waylandDisplay, const std::string& cacheDir);

// The same place for the session's other lock: the one resident saver
// (-idle) of a session, mipo-saver-idle-<display>.lock.
MusicLockPlace FindIdleLockPlace(const char* runtimeDir, const char* waylandDisplay, const std::string& cacheDir);

class LockMusicTurn {
 public:
  LockMusicTurn() = default;
  ~LockMusicTurn();
  LockMusicTurn(const LockMusicTurn&) = delete;
  LockMusicTurn& operator=(const LockMusicTurn&) = delete;

  // Where to take turns from now on (the folder's descriptor is the lock's
  // to close). Until then, and when the place is nowhere, there is nobody
  // to share with.
  void Place(MusicLockPlace place);
  bool Placed() const { return placed_; }

  // Takes the turn when no saver of the session holds it. True while this
  // one holds it (also when there is no lock file to share: then there is
  // nobody to share with). When the lock file cannot be had, *said is set,
  // the one time, to why the music plays without taking turns.
  bool Take(std::string* said);
  // Whether this saver holds the turn (a lock once taken is never lost
  // while the saver runs).
  bool Held() const { return held_; }
  // Gives the turn up.
  void Give();

 private:
  MusicLockPlace place_;
  bool placed_ = false;
  bool alone_ = false;  // the lock file could not be had: no turns taken
  int fd_ = -1;
  bool held_ = false;
};
