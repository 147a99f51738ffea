// A stand-in for the resident saver (mipo-saver -idle MINUTES), built as
// "mipo-saver" in a folder of its own: it holds the session's lock as the
// real one does, and ends on SIGTERM. The autostart tests start and stop
// it without a Wayland compositor.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "idle_process.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "-idle") != 0) return 2;
  const std::string lock = IdleLockFile(std::getenv("XDG_RUNTIME_DIR"), std::getenv("WAYLAND_DISPLAY"));
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return 0;  // one per session
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  int sig = 0;
  sigwait(&ending, &sig);
  return 0;
}
