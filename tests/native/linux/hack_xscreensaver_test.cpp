// The hack under the real xscreensaver daemon: a private ~/.xscreensaver
// names it, xscreensaver-command activates and deactivates the saver.
#include <dirent.h>
#include <pwd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "hack_harness.h"
#include "x_client.h"

namespace hack {
namespace {

pid_t Parent(pid_t pid) {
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

bool IsHack(pid_t pid) {
  char real[4096], exe[4096];
  if (!realpath(HackPath().c_str(), real)) return false;
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = 0;
  return std::string(exe) == real;
}

// Processes running the hack (found by their program file) that descend
// from the daemon: other tests may run hacks of their own meanwhile.
std::vector<pid_t> HackProcesses(pid_t daemon) {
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

int Command(const Xvfb& x, const std::string& what) {
  Child c({"/usr/bin/xscreensaver-command", what}, Environment(x.Name()), x.Dir() + "/cmd.out",
          x.Dir() + "/cmd.err");
  return c.Wait(10000) ? c.Status() : -1;
}

TEST(HackUnderXscreensaver, ActivateShowsTheSceneAndDeactivateEndsTheHack) {
  ASSERT_TRUE(ShippedArt::Get().Ok());
  ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "install xscreensaver (scripts/setup-deps)";
  Xvfb x("1024x768x24");
  ASSERT_TRUE(x.Ready());
  XClient client(x.Name());

  // xscreensaver runs no hacks as root: as root, the daemon runs as nobody.
  const std::string home = x.Dir() + "/home";
  mkdir(home.c_str(), 0755);
  std::ofstream(home + "/.xscreensaver")
      << "timeout: 0:30:00\nmode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
         "splash: False\ndpmsEnabled: False\n"
         "programs: \"Mipomipo\" " << HackPath() << " -root -no-music \\n\n";
  std::vector<std::string> daemon{"/usr/bin/xscreensaver", "-no-splash"};
  if (getuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    chmod(x.Dir().c_str(), 0755);
    ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown((home + "/.xscreensaver").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    daemon.insert(daemon.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
  }
  Child saver(daemon, Environment(x.Name(), {"HOME=" + home}), x.Dir() + "/xss.out",
              x.Dir() + "/xss.err");
  ASSERT_TRUE(WaitFor(10000, [&] { return Command(x, "-version") == 0; })) << saver.Stderr();

  ASSERT_EQ(Command(x, "-activate"), 0);
  std::vector<pid_t> hacks;
  ASSERT_TRUE(WaitFor(10000, [&] { return !(hacks = HackProcesses(saver.Pid())).empty(); }))
      << saver.Stderr();
  // The daemon's window covers the screen, and the scene is in it.
  bool shown = WaitFor(10000, [&] {
    const Rgb shot = client.Screenshot();
    return PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99 &&
           PatternShown(shot, kPatRightCorner, 1024 - 280, 0) > 0.99;
  });
  EXPECT_TRUE(shown) << "the corners are not on screen";

  ASSERT_EQ(Command(x, "-deactivate"), 0);
  // Those very processes end (whoever their parent is by then).
  EXPECT_TRUE(WaitFor(5000, [&] {
    for (pid_t pid : hacks)
      if (IsHack(pid)) return false;
    return true;
  })) << "the hack still runs";
  saver.Signal(SIGTERM);
  saver.Wait(5000);
}

}  // namespace
}  // namespace hack
