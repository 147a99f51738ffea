// The autostart step with the real resident saver, on a private headless
// sway, as the session's user (nobody) in a home of nobody's: install
// writes the entry and starts -idle for the session, which then shows
// the saver after its time; uninstall stops it and removes the entry.
#include <sys/stat.h>
#include <unistd.h>

#include "hack_harness.h"
#include "sway_session.h"

namespace hack {
namespace {

TEST(AutostartUnderSway, InstallStartsTheSessionsSaverAndUninstallStopsIt) {
  ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first";
  Sway sway{1, {"HEADLESS-1 resolution 640x480 position 0 0 scale 1"}};
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  const std::string home = sway.Dir() + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // nobody's own runtime folder, as its session would give it: -idle keeps
  // its lock only in a folder of the user's own.
  const std::string runtime = sway.Dir() + "/nobody-run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(chown(runtime.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::vector<std::string> env =
      sway.Env({"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_RUNTIME_DIR=" + runtime,
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + sway.Dir() + "/no-bus"});
  int n = 0;
  // The step as nobody: its exit status and what it printed.
  auto step = [&](std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", HackPath()});
    const std::string base = sway.Dir() + "/step" + std::to_string(++n);
    Child c(args, env, base + ".out", base + ".err");
    if (!c.Wait(30000)) return -1;
    *out = ReadFile(base + ".out") + ReadFile(base + ".err");
    return c.Status();
  };
  std::string out;
  ASSERT_EQ(step({"-install-autostart", "0.05"}, &out), 0) << out;
  const size_t at = out.find("started the saver for this session (pid ");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t saver = static_cast<pid_t>(std::atol(out.c_str() + at + 40));
  ASSERT_GT(saver, 0) << out;
  const std::string entry = home + "/.config/autostart/mipo-saver.desktop";
  EXPECT_NE(ReadFile(entry).find("\nExec=" + HackPath() + " -idle 0.05\n"), std::string::npos) << ReadFile(entry);

  EXPECT_TRUE(WaitFor(30000, [&] { return CornersShown(sway.Shot("HEADLESS-1"), 640); }))
      << "the started saver did not show after its idle time";

  ASSERT_EQ(step({"-uninstall-autostart"}, &out), 0) << out;
  EXPECT_NE(out.find("stopped the saver running for the session (pid " + std::to_string(saver) + ")"),
            std::string::npos)
      << out;
  EXPECT_TRUE(WaitFor(10000, [&] { return access(("/proc/" + std::to_string(saver)).c_str(), F_OK) != 0 ||
                                          ReadFile("/proc/" + std::to_string(saver) + "/stat").find(") Z") !=
                                              std::string::npos; }));
  EXPECT_NE(access(entry.c_str(), F_OK), 0);
  EXPECT_NE(access((home + "/.config").c_str(), F_OK), 0) << "the folders install made stay";
  EXPECT_TRUE(WaitFor(10000, [&] { return DesktopShare(sway.Shot("HEADLESS-1")) > 0.99; }));
}

}  // namespace
}  // namespace hack
