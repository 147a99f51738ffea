#include "idle_mode.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "music_turn_lock.h"
#include "session_bus.h"
#include "song_loop.h"

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "mipo-saver: %s\n", text.c_str()); }

// While the session is idle but the saver may not show (locked, idle
// inhibited), it asks again this often, until input comes.
constexpr int kHeldBackLookMs = 10000;

// A folder of the user's own that nobody else may write, not reached
// through a link.
bool PrivateFolder(const std::string& dir) {
  struct stat st {};
  return !dir.empty() && dir[0] == '/' && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// Waits for the watch (up to ms; -1: for as long as it takes) or a signal.
// The signals are let in only inside ppoll, so that one that comes just
// before it cannot be missed. False when the watch's source broke.
bool Wait(IdleWatch& watch, int ms, volatile sig_atomic_t* stop) {
  sigset_t ending, old;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigprocmask(SIG_BLOCK, &ending, &old);
  // What came already: no sleep.
  if (watch.Prepare()) ms = 0;
  pollfd p{watch.Fd(), watch.Events(), 0};
  if (!*stop) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    if (ppoll(&p, 1, ms < 0 ? nullptr : &t, &old) <= 0) p.revents = 0;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return watch.Handle(p.revents);
}

}  // namespace

std::string IdleLockPath(const char* runtimeDir, const std::string& cacheDir, const char* waylandDisplay) {
  std::string dir;
  if (runtimeDir && PrivateFolder(runtimeDir)) {
    dir = runtimeDir;
  } else if (!cacheDir.empty() && cacheDir[0] == '/') {
    mkdir(cacheDir.c_str(), 0700);
    if (PrivateFolder(cacheDir)) dir = cacheDir;
  }
  if (dir.empty()) return "";
  return SessionLockPath(dir.c_str(), waylandDisplay, "idle");
}

bool StillIdle(IdleWatch& watch) {
  watch.Prepare();
  pollfd p{watch.Fd(), watch.Events(), 0};
  if (poll(&p, 1, 0) <= 0) p.revents = 0;
  return watch.Handle(p.revents) && watch.Idle();
}

int RunIdle(uint32_t ms, const std::function<int(IdleWatch&)>& show, volatile sig_atomic_t* stop) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (!wayland || !*wayland) {
    if (x11 && *x11) {
      Say("on X11 the xscreensaver daemon shows the saver when the session is idle: add it to the daemon's "
          "list with \"mipo-saver -install-xscreensaver\"");
      return 0;
    }
    Say("-idle needs a Wayland session, and WAYLAND_DISPLAY is not set");
    return 1;
  }
  // One per session: the lock goes with the process however it ends.
  LockMusicTurn one(IdleLockPath(std::getenv("XDG_RUNTIME_DIR"),
                                 SongLoop::CacheDir(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")),
                                 wayland));
  if (!one.Take()) {
    Say(std::string("-idle already runs for this session (") + wayland + ")");
    return 0;
  }
  bool reached = false;
  std::unique_ptr<IdleWatch> watch = WaylandIdleWatch(ms, &reached);
  if (!reached) {
    Say(std::string("cannot connect to the Wayland display \"") + wayland + "\"");
    return 1;
  }
  if (!watch) watch = GnomeIdleWatch(ms);
  if (!watch) {
    Say("this session tells no idle time: its Wayland display has no idle notification (ext_idle_notifier_v1, "
        "org_kde_kwin_idle) and its session bus no GNOME IdleMonitor");
    return 1;
  }
  while (!*stop) {
    if (!watch->Idle()) {
      if (!Wait(*watch, -1, stop)) break;
      continue;
    }
    // Idle, but not to be shown now (locked, idle inhibited): asked again
    // now and then, while the session stays idle.
    if (!SessionHoldsSaverBack().empty()) {
      if (!Wait(*watch, kHeldBackLookMs, stop)) break;
      continue;
    }
    const int status = show(*watch);
    if (status != 0) return status;
    // Input ended the showing (or a signal, then the loop ends): idle
    // again only when the source says so anew.
    watch->Reset();
    // What the showing took (the pictures, the synthesizer and its
    // soundfont) goes back to the system, not just to the heap.
    malloc_trim(0);
  }
  if (!*stop) Say(std::string("the session's idle source (") + watch->Source() + ") went away; ending");
  return 0;
}
