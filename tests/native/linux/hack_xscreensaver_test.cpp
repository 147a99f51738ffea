// The hack under the real xscreensaver daemon: a private ~/.xscreensaver
// names it (written by the test, or by the hack's own install step),
// xscreensaver-command activates and deactivates the saver.
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>

#include "hack_harness.h"
#include "x_client.h"
#include "xscreensaver_daemon.h"
#include "xscreensaver_shapes.h"

namespace xss_shapes {
// Test names say which shape they run.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.what; }
}  // namespace xss_shapes

namespace hack {
namespace {

// Shown: the daemon's window covers the screen with the scene's corners
// (a sanitized hack on a busy machine may take many seconds to draw).
bool SceneShown(XClient& client) {
  return WaitFor(30000, [&] {
    const Rgb shot = client.Screenshot();
    return PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99 &&
           PatternShown(shot, kPatRightCorner, 1024 - 280, 0) > 0.99;
  });
}

// xscreensaver-command `start` ("-activate", "-select N") runs the hack,
// whose scene shows; -deactivate ends those very processes (whoever their
// parent is by then; with xscreensaver's default settings, after the
// screen has faded back in).
void ShowAndEnd(const XDisplay& x, XClient& client, Child& saver, const std::string& start) {
  ASSERT_EQ(Command(x, start), 0);
  std::vector<pid_t> hacks;
  ASSERT_TRUE(WaitFor(10000, [&] { return !(hacks = HackProcesses(saver.Pid())).empty(); }))
      << saver.Stderr();
  EXPECT_TRUE(SceneShown(client)) << "the corners are not on screen";
  ASSERT_EQ(Command(x, "-deactivate"), 0);
  EXPECT_TRUE(WaitFor(20000, [&] { return AllEnded(hacks); })) << "the hack still runs";
}

TEST(HackUnderXscreensaver, ActivateShowsTheSceneAndDeactivateEndsTheHack) {
  ASSERT_TRUE(ShippedArt::Get().Ok());
  ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "install xscreensaver (scripts/setup-deps)";
  Xvfb x("1024x768x24");
  ASSERT_TRUE(x.Ready());
  XClient client(x.Name());

  const std::string settings =
      "timeout: 0:30:00\nmode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
      "splash: False\ndpmsEnabled: False\n"
      "programs: \"Mipomipo\" " + HackPath() + " -root -no-music \\n\n";
  const std::string home = MakeHome(x, settings.c_str());
  ASSERT_NE(home, "");
  std::unique_ptr<Child> saver = StartDaemon(x, home);
  ASSERT_TRUE(saver);

  ShowAndEnd(x, client, *saver, "-activate");
  saver->Signal(SIGTERM);
  saver->Wait(5000);
}

// The one step after installing: "mipo-saver -install-xscreensaver" puts
// the hack into the list of a daemon that is already running, and the
// entry number it prints is the one xscreensaver-command -select takes,
// whatever the shape of ~/.xscreensaver; -uninstall-xscreensaver gives the
// file back as it was (or no file). The command is found on PATH, as a
// user types it: the package's /usr/bin/mipo-saver, or a link to the built
// hack.
class InstallStep : public testing::TestWithParam<xss_shapes::Shape> {};

TEST_P(InstallStep, PutsTheHackIntoTheRunningDaemonsListAtTheNumberItPrints) {
  const xss_shapes::Shape& c = GetParam();
  ASSERT_TRUE(ShippedArt::Get().Ok());
  ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "install xscreensaver (scripts/setup-deps)";
  Xvfb x("1024x768x24");
  ASSERT_TRUE(x.Ready());
  XClient client(x.Name());
  const std::string home = MakeHome(x, c.exists ? c.text.c_str() : nullptr);
  ASSERT_NE(home, "");
  const std::string bin = CommandFolder(x);
  std::vector<std::string> env;
  if (!bin.empty()) env.push_back("PATH=" + bin + ":" + std::getenv("PATH"));
  std::unique_ptr<Child> saver = StartDaemon(x, home, env);
  ASSERT_TRUE(saver);

  auto run = [&](const char* option, std::string* out) {
    const std::string program = (bin.empty() ? "/usr/bin" : bin) + "/mipo-saver";
    Child step(AsDaemonUser({program, option}), Environment(x.Name(), {"HOME=" + home}),
               x.Dir() + "/step.out", x.Dir() + "/step.err");
    const bool ended = step.Wait(10000);
    *out = ReadFile(x.Dir() + "/step.out");
    return ended ? step.Status() : -1;
  };
  std::string said;
  ASSERT_EQ(run("-install-xscreensaver", &said), 0) << ReadFile(x.Dir() + "/step.err");
  const size_t at = said.find("-select ");
  ASSERT_NE(at, std::string::npos) << said;
  const int entry = std::atoi(said.c_str() + at + 8);
  ASSERT_GT(entry, 0) << said;
  // Without a list of its own the file gets the system's defaults' list.
  if (c.text.find("programs:") != std::string::npos) {
    EXPECT_EQ(entry, c.entry);
  }
  if (c.exists) {
    EXPECT_EQ(ReadFile(home + "/.xscreensaver.bak-mipo"), c.text);
  }

  ShowAndEnd(x, client, *saver, "-select " + std::to_string(entry));
  if (HasFatalFailure()) return;

  ASSERT_EQ(run("-uninstall-xscreensaver", &said), 0) << said;
  struct stat st {};
  if (c.exists) {
    EXPECT_EQ(ReadFile(home + "/.xscreensaver"), c.text);
  } else {
    EXPECT_NE(stat((home + "/.xscreensaver").c_str(), &st), 0) << said;
  }
  saver->Signal(SIGTERM);
  saver->Wait(5000);
}

// "selected" is read as the daemon reads it: whatever spelling of a
// number the daemon takes, taking our entry out before the one it names
// leaves the daemon running the very same hack. The hacks here are a
// script that says which one it is; the daemon itself is the referee.
TEST(InstallStepUnderXscreensaver, SelectedKeepsNamingTheHackTheDaemonRuns) {
  ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "install xscreensaver (scripts/setup-deps)";
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  const std::string bin = CommandFolder(x);
  ASSERT_NE(bin, "");
  const std::string home = MakeHome(x, nullptr);
  ASSERT_NE(home, "");
  // Each hack writes its number to the home and waits to be ended.
  const std::string pick = x.Dir() + "/pick";
  std::ofstream(pick) << "#!/bin/sh\necho $1 > \"$HOME/picked.new\"\nmv \"$HOME/picked.new\" \"$HOME/picked\"\n"
                         "exec sleep 600\n";
  chmod(pick.c_str(), 0755);
  // Twelve hacks, ours the second entry: every one after it moves down.
  std::string list = "programs: " + pick + " 0 \\n\\\n \"Mipomipo\"  mipo-saver --root \\n\\\n";
  for (int k = 1; k < 12; ++k) list += " " + pick + " " + std::to_string(k) + " \\n\\\n";
  list += "\n";

  // The hack the daemon runs for the file as it is now.
  auto picked = [&]() -> std::string {
    unlink((home + "/picked").c_str());
    // The last daemon's helpers may still hold the display a moment.
    std::unique_ptr<Child> daemon;
    for (int t = 0; t < 3 && !daemon; ++t) daemon = StartDaemon(x, home);
    if (!daemon) return "no daemon";
    std::string which = "none";
    if (Command(x, "-activate") == 0 &&
        WaitFor(20000, [&] { return !(which = ReadFile(home + "/picked")).empty(); })) {
    }
    Command(x, "-deactivate");
    daemon->Signal(SIGTERM);
    daemon->Wait(5000);
    return which;
  };
  for (const char* selected : {"0x3", "0X3", "0x03", "03", "010", "+3", "3.0", "0x 3", "-0", "three"}) {
    SCOPED_TRACE(std::string("selected: ") + selected);
    const std::string text = "mode: one\nselected: " + std::string(selected) +
                             "\nlock: False\nfade: False\nunfade: False\nsplash: False\n" + list;
    std::ofstream(home + "/.xscreensaver") << text;
    if (getuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      ASSERT_EQ(chown((home + "/.xscreensaver").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::string before = picked();
    Child step(AsDaemonUser({bin + "/mipo-saver", "-uninstall-xscreensaver"}),
               Environment(x.Name(), {"HOME=" + home}), x.Dir() + "/step.out", x.Dir() + "/step.err");
    ASSERT_TRUE(step.Wait(10000));
    ASSERT_EQ(step.Status(), 0) << ReadFile(x.Dir() + "/step.out") << ReadFile(x.Dir() + "/step.err");
    EXPECT_EQ(picked(), before) << ReadFile(home + "/.xscreensaver");
    std::printf("selected: %s runs hack %s", selected, before.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, InstallStep, testing::ValuesIn(xss_shapes::Shapes()),
                         [](const testing::TestParamInfo<xss_shapes::Shape>& info) {
                           return "Shape" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace hack
