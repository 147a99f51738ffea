// The real xscreensaver daemon for the hack's tests: a home folder with a
// private ~/.xscreensaver, the daemon run as the user it runs hacks as,
// xscreensaver-command, and the hack processes the daemon started.
#pragma once

#include <dirent.h>
#include <pwd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hack_harness.h"

namespace hack {

inline pid_t Parent(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // pid (name) state ppid ...: the name may hold spaces, not a ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

inline bool IsHack(pid_t pid) {
  char real[4096], exe[4096];
  if (!realpath(HackPath().c_str(), real)) return false;
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = 0;
  return std::string(exe) == real;
}

// Processes running the hack (found by their program file) that descend
// from the daemon: other tests may run hacks of their own meanwhile.
inline std::vector<pid_t> HackProcesses(pid_t daemon) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || !IsHack(pid)) continue;
    for (pid_t p = Parent(pid); p > 1; p = Parent(p))
      if (p == daemon) {
        found.push_back(pid);
        break;
      }
  }
  closedir(proc);
  return found;
}

// Whether every one of these hack processes has ended.
inline bool AllEnded(const std::vector<pid_t>& hacks) {
  for (pid_t pid : hacks)
    if (IsHack(pid)) return false;
  return true;
}

// xscreensaver-command with one option and its value, if any ("-select 3").
inline int Command(const XDisplay& x, const std::string& what) {
  std::vector<std::string> args{"/usr/bin/xscreensaver-command"};
  std::istringstream words(what);
  for (std::string w; words >> w;) args.push_back(w);
  Child c(args, Environment(x.Name()), x.Dir() + "/cmd.out", x.Dir() + "/cmd.err");
  // The daemon answers once it has done what was asked, which on a busy
  // machine may take many seconds (starting the hacks under sanitizers).
  return c.Wait(30000) ? c.Status() : -1;
}

// Runs args as the user the daemon runs as: as root, nobody (xscreensaver
// runs no hacks for root).
inline std::vector<std::string> AsDaemonUser(std::vector<std::string> args) {
  if (getuid() != 0) return args;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return {};
  args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                             "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
  return args;
}

// A home folder for the daemon's user, with ~/.xscreensaver holding text
// (none when text is null).
inline std::string MakeHome(const XDisplay& x, const char* text) {
  const std::string home = x.Dir() + "/home";
  mkdir(home.c_str(), 0755);
  if (text) std::ofstream(home + "/.xscreensaver") << text;
  if (getuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    chmod(x.Dir().c_str(), 0755);
    if (!nobody || chown(home.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "";
    if (text && chown((home + "/.xscreensaver").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "";
  }
  return home;
}

// The daemon on x, reading home; ready when it answers.
inline std::unique_ptr<Child> StartDaemon(const XDisplay& x, const std::string& home,
                                   std::vector<std::string> env = {}) {
  env.push_back("HOME=" + home);
  auto daemon = std::make_unique<Child>(AsDaemonUser({"/usr/bin/xscreensaver", "-no-splash"}),
                                        Environment(x.Name(), env), x.Dir() + "/xss.out",
                                        x.Dir() + "/xss.err");
  if (!WaitFor(10000, [&] { return Command(x, "-version") == 0; })) return nullptr;
  return daemon;
}

}  // namespace hack
