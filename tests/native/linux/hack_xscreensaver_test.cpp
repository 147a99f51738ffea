// The hack under the real xscreensaver daemon: a private ~/.xscreensaver
// names it, xscreensaver-command activates and deactivates the saver.
#include <dirent.h>
#include <pwd.h>

#include <fstream>

#include "hack_harness.h"
#include "x_client.h"

namespace hack {
namespace {

// Processes running the hack, found by their program file.
std::vector<pid_t> HackProcesses() {
  std::vector<pid_t> found;
  char real[4096];
  if (!realpath(HackPath().c_str(), real)) return found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = 0;
    if (std::string(exe) == real) found.push_back(pid);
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
  ASSERT_TRUE(HackProcesses().empty()) << "a hack runs already";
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
  ASSERT_TRUE(WaitFor(10000, [&] { return !HackProcesses().empty(); })) << saver.Stderr();
  // The daemon's window covers the screen, and the scene is in it.
  bool shown = WaitFor(10000, [&] {
    const Rgb shot = client.Screenshot();
    return PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99 &&
           PatternShown(shot, kPatRightCorner, 1024 - 280, 0) > 0.99;
  });
  EXPECT_TRUE(shown) << "the corners are not on screen";

  ASSERT_EQ(Command(x, "-deactivate"), 0);
  EXPECT_TRUE(WaitFor(5000, [&] { return HackProcesses().empty(); })) << "the hack still runs";
  saver.Signal(SIGTERM);
  saver.Wait(5000);
}

}  // namespace
}  // namespace hack
