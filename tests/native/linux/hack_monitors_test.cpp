// The hack under the real xscreensaver daemon on a display of two monitors
// (an Xorg server with the dummy driver, set up by scripts/with-monitors
// around this program): the daemon runs one hack per monitor, each shows a
// scene, one of them plays the music, and deactivating ends them all.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "hack_harness.h"
#include "x_client.h"
#include "xscreensaver_daemon.h"

namespace hack {
namespace {

// The monitors scripts/with-monitors was given (see CMakeLists.txt).
struct Monitor {
  int x, y, width, height;
};
constexpr Monitor kMonitors[] = {{0, 0, 1024, 768}, {1024, 0, 800, 600}};
constexpr int kCornerWidth = 280;

TEST(HackOnTwoMonitors, EachMonitorShowsASceneOneMusicPlaysAndDeactivatingEndsThemAll) {
  ASSERT_TRUE(ShippedArt::Get().Ok());
  ASSERT_EQ(access("/usr/bin/xscreensaver", X_OK), 0) << "install xscreensaver (scripts/setup-deps)";
  GivenDisplay x;
  ASSERT_TRUE(x.Ready()) << "run under scripts/with-monitors";
  XClient client(x.Name());
  ASSERT_TRUE(client.Ok());
  {
    const Rgb root = client.Screenshot();
    ASSERT_EQ(root.width, 1824) << "not the two monitors this test expects";
  }

  // Each hack gets the same command line, so both would write this one
  // file if both played.
  const std::string home = MakeHome(x, nullptr);
  ASSERT_NE(home, "");
  const std::string music = home + "/music.wav";
  const std::string settings =
      "timeout: 0:30:00\nmode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
      "splash: False\ndpmsEnabled: False\n"
      "programs: \"Mipomipo\" " + HackPath() + " -root -audio-file " + music + " \\n\n";
  std::ofstream(home + "/.xscreensaver") << settings;
  if (getuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    ASSERT_EQ(chown((home + "/.xscreensaver").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  std::unique_ptr<Child> saver = StartDaemon(x, home);
  ASSERT_TRUE(saver);

  ASSERT_EQ(Command(x, "-activate"), 0);
  std::vector<pid_t> hacks;
  ASSERT_TRUE(WaitFor(10000, [&] { return (hacks = HackProcesses(saver->Pid())).size() == 2; }))
      << hacks.size() << " hacks; " << saver->Stderr();

  EXPECT_TRUE(WaitFor(30000, [&] {
    const Rgb shot = client.Screenshot();
    for (const Monitor& m : kMonitors)
      if (PatternShown(shot, kPatLeftCorner, m.x, m.y) < 0.99 ||
          PatternShown(shot, kPatRightCorner, m.x + m.width - kCornerWidth, m.y) < 0.99)
        return false;
    return true;
  })) << "a monitor does not show the scene's corners";

  // One music: one hack writes the sound, and keeps doing so; the other
  // stays silent.
  auto players = [&] {
    int n = 0;
    for (pid_t pid : hacks) n += HasOpen(pid, music);
    return n;
  };
  EXPECT_TRUE(WaitFor(20000, [&] { return players() == 1; })) << players() << " hacks play";
  off_t before = 0;
  struct stat st {};
  if (stat(music.c_str(), &st) == 0) before = st.st_size;
  EXPECT_TRUE(WaitFor(10000, [&] { return stat(music.c_str(), &st) == 0 && st.st_size > before; }))
      << "the music stopped";
  EXPECT_EQ(players(), 1);

  ASSERT_EQ(Command(x, "-deactivate"), 0);
  EXPECT_TRUE(WaitFor(20000, [&] { return AllEnded(hacks); })) << "a hack still runs";
  saver->Signal(SIGTERM);
  saver->Wait(5000);
}

}  // namespace
}  // namespace hack
