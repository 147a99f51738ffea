/* The resident saver (mipo-saver -idle) of a session, found, started and
   stopped from outside it.

   One -idle runs per session: it holds a lock (flock) on a file named
   for the session's Wayland display, for as long as it runs. The holder
   of that lock, as the kernel tells it, is the process to stop; it is
   stopped only when it is a process of this user running mipo-saver
   -idle, so that a stray lock holder is never signalled. */
#pragma once

#include <sys/types.h>

#include <string>

// The session's lock file: <runtimeDir>/mipo-saver-idle-<display>.lock,
// the display's last path part; "" without a runtime folder or a Wayland
// display.
std::string IdleLockFile(const char* runtimeDir, const char* waylandDisplay);

// The process holding the lock on path; 0 when none holds it (or there is
// no such file).
pid_t LockHolder(const std::string& path);

// Whether pid is a process of this user running mipo-saver -idle.
bool IsOurIdle(pid_t pid);

// The MINUTES that process pid was started with (its argument after
// -idle), or "".
std::string IdleMinutesOf(pid_t pid);

struct IdleStart {
  bool ok = false;
  pid_t pid = 0;    // ok: the process holding the session's lock
  bool already = false;  // ok: it ran before
  std::string why;  // !ok: one line
};

// Starts `program -idle minutes` for the session whose lock file is
// lockPath, unless a process holds that lock already: detached (a session
// of its own, standard input and output on /dev/null, not our child), and
// waits until it holds the lock, ends, or waitMs pass.
IdleStart StartIdle(const std::string& program, const std::string& minutes, const std::string& lockPath,
                    int waitMs);

// Ends pid (with SIGTERM) and waits until it has ended or waitMs pass;
// "" or why not.
std::string StopIdle(pid_t pid, int waitMs);
