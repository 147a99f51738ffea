/*
 * Finds the process that holds a session's lock in the kernel's lock table, checks what it is
 * through /proc, and starts or ends it. LockHolder turns a lock path into a pid, Args reads that
 * pid's command line for IsOurIdle and IdleMinutesOf, and StartIdle and StopIdle act on processes.
 * Nothing is remembered between calls, so a pid may be outdated by the time it is used; a pidfd,
 * once open, stays with one process, which StopIdle relies on.
 */
#include "idle_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "user_file.h"

namespace {

// Gives -1 with errno set on failure. StartIdle then falls back to probing with kill, while
// StopIdle gives up rather than signal a bare pid.
int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Monotonic, so that setting the system's clock does not move a deadline.
int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits up to ms for the process behind pidfd to end; true when it has.
bool Ended(int pidfd, int ms) {
  pollfd p{pidfd, POLLIN, 0};
  int n;
  // A pidfd becomes readable when its process ends. An interrupted wait starts over with the full
  // ms, so it can last longer than asked.
  while ((n = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

}  // namespace

std::string IdleLockFile(const char* runtimeDir, const char* waylandDisplay) {
  if (!runtimeDir || runtimeDir[0] != '/' || !waylandDisplay || !*waylandDisplay) return "";
  std::string display = waylandDisplay;
  const size_t slash = display.rfind('/');
  // The display may be given as a full path: /run/user/1000/wayland-1 gives wayland-1, the same
  // lock as the bare name.
  if (slash != std::string::npos) display = display.substr(slash + 1);
  return std::string(runtimeDir) + "/mipo-saver-idle-" + display + ".lock";
}

pid_t LockHolder(const std::string& path) {
  struct stat st {};
  // The lock table names files by device and inode, not by path, so these are looked up first.
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  std::string locks;
  if (!ReadWholeFile("/proc/locks", &locks)) return 0;
  // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a waiter's line
  // has "->" after the number.
  std::istringstream lines(locks);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    if (!(f >> number >> kind) || kind != "FLOCK" || !(f >> advisory >> mode >> pid >> where)) continue;
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    // Device numbers are hexadecimal and the inode decimal: 00:1a:5678 is major 0, minor 26, inode
    // 5678.
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &maj, &min, &ino) != 3) continue;
    if (maj == major(st.st_dev) && min == minor(st.st_dev) && ino == st.st_ino && pid > 0)
      return static_cast<pid_t>(pid);
  }
  return 0;
}

namespace {

// The arguments of a process of this user; none for another user's.
std::vector<std::string> Args(pid_t pid) {
  std::vector<std::string> args;
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  std::string cmdline;
  if (pid <= 0 || stat(dir.c_str(), &st) != 0 || st.st_uid != geteuid() ||
      !ReadWholeFile(dir + "/cmdline", &cmdline))
    return args;
  // Each argument ends in a zero byte, so the last one leaves i at the size and adds no empty
  // argument. An empty command line gives no arguments, which IsOurIdle takes as not ours.
  for (size_t i = 0; i < cmdline.size();) {
    const size_t end = cmdline.find('\0', i);
    args.push_back(cmdline.substr(i, end == std::string::npos ? std::string::npos : end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return args;
}

}  // namespace

std::string IdleMinutesOf(pid_t pid) {
  const std::vector<std::string> args = Args(pid);
  // Stops one short of the end, so an -idle with nothing after it gives "".
  for (size_t k = 1; k + 1 < args.size(); ++k)
    if (args[k] == "-idle" || args[k] == "--idle") return args[k + 1];
  return "";
}

bool IsOurIdle(pid_t pid) {
  const std::vector<std::string> args = Args(pid);
  if (args.empty()) return false;
  const std::string& program = args[0];
  const size_t slash = program.rfind('/');
  // Only the last part of the path counts, so a saver installed in another folder is recognised
  // too.
  if ((slash == std::string::npos ? program : program.substr(slash + 1)) != "mipo-saver") return false;
  for (size_t k = 1; k < args.size(); ++k)
    if (args[k] == "-idle" || args[k] == "--idle") return true;
  return false;
}

IdleStart StartIdle(const std::string& program, const std::string& minutes, const std::string& lockPath,
                    int waitMs) {
  IdleStart out;
  if (const pid_t holder = LockHolder(lockPath)) {
    out.ok = true;
    out.pid = holder;
    out.already = true;
    return out;
  }
  // Twice forked, so that the saver is nobody's child here (init or the
  // session's reaper takes it); the middle process says the saver's pid,
  // or why exec failed, through a pipe.
  int fds[2];
  // The close-on-exec flag carries the news of success: a working exec closes the saver's write
  // end, and the read below meets the end of the pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    out.why = std::string("cannot start it: ") + std::strerror(errno);
    return out;
  }
  const pid_t middle = fork();
  if (middle < 0) {
    out.why = std::string("cannot start it: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return out;
  }
  if (middle == 0) {
    close(fds[0]);
    // Frees the saver, which inherits the new session, from the caller's terminal.
    setsid();
    const pid_t saver = fork();
    if (saver == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
      }
      // Blocked and ignored signals survive an exec. A SIGTERM left blocked would keep StopIdle
      // from ending the saver.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      const char* argv[] = {program.c_str(), "-idle", minutes.c_str(), nullptr};
      execv(program.c_str(), const_cast<char* const*>(argv));
      const int e = errno;
      const ssize_t n = write(fds[1], &e, sizeof e);
      (void)n;
      _exit(127);
    }
    const pid_t sent = saver;
    const ssize_t n = write(fds[1], &sent, sizeof sent);
    _exit(n == sizeof sent && saver > 0 ? 0 : 1);
  }
  // While this copy stayed open, a successful exec would leave the second read waiting forever.
  close(fds[1]);
  pid_t saver = 0;
  ssize_t n = read(fds[0], &saver, sizeof saver);
  int status = 0;
  // Collects the middle process, so that it does not stay behind as a zombie.
  waitpid(middle, &status, 0);
  if (n != sizeof saver || saver <= 0) {
    close(fds[0]);
    out.why = "cannot start it: fork failed";
    return out;
  }
  const int pidfd = PidFd(saver);
  // The exec's failure comes through the pipe; its success closes it.
  int e = 0;
  n = read(fds[0], &e, sizeof e);
  close(fds[0]);
  if (n == sizeof e) {
    if (pidfd >= 0) close(pidfd);
    out.why = "cannot run " + program + ": " + std::strerror(e);
    return out;
  }
  // Until it holds the session's lock, or ends.
  const int64_t deadline = NowMs() + waitMs;
  for (;;) {
    const pid_t holder = LockHolder(lockPath);
    if (holder == saver) {
      out.ok = true;
      out.pid = saver;
      break;
    }
    if (holder) {  // another started meanwhile: that one is the session's
      out.ok = true;
      out.pid = holder;
      out.already = true;
      break;
    }
    // Tested after the look at the lock, so even a wait of 0 ms looks once.
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      out.why = "it did not take the session's lock within " + std::to_string(waitMs / 1000) + " s";
      break;
    }
    // Ended is also the pause of up to 20 ms between two looks at the lock. Without a pidfd,
    // signal 0 merely tests that the process exists, and the poll on no descriptor below does the
    // pausing.
    if (pidfd >= 0 ? Ended(pidfd, left < 20 ? static_cast<int>(left) : 20) : kill(saver, 0) != 0) {
      out.why = "it ended at once; run \"" + program + " -idle " + minutes + "\" to see why";
      break;
    }
    if (pidfd < 0) {
      pollfd none{-1, 0, 0};
      poll(&none, 1, 20);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return out;
}

std::string StopIdle(pid_t pid, int waitMs) {
  // Through a pidfd, checked once more after it is open: a pid that was
  // reused meanwhile is never signalled.
  const int pidfd = PidFd(pid);
  // ESRCH means the process is already gone, which is what the caller wants, so it counts as
  // success.
  if (pidfd < 0) return errno == ESRCH ? "" : std::string("cannot reach it: ") + std::strerror(errno);
  // If the pid now belongs to something else, the saver that had it has ended, so this is success
  // too.
  if (!IsOurIdle(pid)) {
    close(pidfd);
    return "";
  }
  std::string why;
  // A process that ended just before the signal gives ESRCH and goes on to Ended, which then
  // returns at once.
  if (syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0 && errno != ESRCH)
    why = std::string("cannot end it: ") + std::strerror(errno);
  else if (!Ended(pidfd, waitMs))
    why = "it did not end within " + std::to_string(waitMs / 1000) + " s of SIGTERM";
  close(pidfd);
  return why;
}
