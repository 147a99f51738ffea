// The hack on a private headless sway: one overlay on every output, each
// with its own scene, looked at through grim; ended by a key; started by
// swayidle; one music per session.
#include <sys/stat.h>

#include "hack_harness.h"
#include "sway_session.h"

namespace hack {
namespace {

// How often the process's threads have been switched in so far: how
// often it woke.
long Wakeups(pid_t pid) {
  long n = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const std::string& t : Names(tasks)) {
    std::istringstream status(ReadFile(tasks + "/" + t + "/status"));
    std::string key;
    long value = 0;
    while (status >> key)
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") && status >> value) n += value;
  }
  return n;
}

class WaylandHack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first"; }
};

// Two outputs, 1024x768 at scale 1 and 800x600 at scale 2: each shows a
// scene of its own (the second at 400x300, each scene pixel 2 x 2), the
// very frames the core draws natively, and nothing of the desktop.
TEST_F(WaylandHack, EachOutputShowsItsOwnSceneAsTheCoreDrawsIt) {
  Sway sway(2, {"HEADLESS-1 resolution 1024x768 position 0 0 scale 1",
                "HEADLESS-2 resolution 800x600 position 1024 0 scale 2"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  constexpr int kObjects = 50, kFrame = 60;
  const std::string dump = sway.Dir() + "/frame.ppm";
  auto hack = StartWaylandHack(sway, {"-no-music", "-objects", std::to_string(kObjects), "-dump-frame",
                                      std::to_string(kFrame), dump});
  const struct {
    const char* name;
    int w, h, k;
  } outputs[] = {{"HEADLESS-1", 1024, 768, 1}, {"HEADLESS-2", 400, 300, 2}};
  for (const auto& o : outputs) {
    const std::string file = sway.Dir() + "/frame-" + o.name + ".ppm";
    ASSERT_TRUE(WaitFor(30000, [&] {
      return FileSize(file) >= 3LL * o.w * o.h * o.k * o.k || !hack->Running();
    })) << o.name << ": " << hack->Stderr();
    ASSERT_TRUE(hack->Running()) << hack->Stderr();
    bool items = false;
    std::string first;
    EXPECT_EQ(Mismatches(ReadPpm(file), NativeFrame(o.w, o.h, kObjects, kFrame, &items), o.w, o.h, o.k, &first),
              0u)
        << o.name << " frame " << kFrame << ", first difference at " << first;
  }
  // What the compositor shows, held still: the hack stopped, its last
  // frames on the screen.
  ASSERT_EQ(kill(hack->Pid(), SIGSTOP), 0);
  for (const auto& o : outputs) {
    const Rgb shot = sway.Shot(o.name);
    ASSERT_EQ(shot.width, o.w * o.k) << o.name;
    ASSERT_EQ(shot.height, o.h * o.k) << o.name;
    EXPECT_EQ(DesktopShare(shot), 0.0) << o.name << ": the desktop shows through";
    EXPECT_GE(MatchingFrame(shot, o.w, o.h, o.k, kObjects, kFrame, 400), kFrame)
        << o.name << " shows no frame of its scene";
  }
  kill(hack->Pid(), SIGCONT);
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
  EXPECT_EQ(hack->Stderr(), "");
}

// An output made while the hack runs gets a scene of its own; the other
// keeps its scene (it does not start again: its frame file, saved once at
// frame 40, is not saved again).
TEST_F(WaylandHack, AnOutputMadeWhileRunningGetsAScene) {
  Sway sway(1, {"HEADLESS-1 resolution 1024x768 position 0 0 scale 1"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  const std::string dump = sway.Dir() + "/frame.ppm";
  const std::string first = sway.Dir() + "/frame-HEADLESS-1.ppm", added = sway.Dir() + "/frame-HEADLESS-2.ppm";
  auto hack = StartWaylandHack(sway, {"-no-music", "-dump-frame", "40", dump});
  ASSERT_TRUE(WaitFor(30000, [&] { return FileSize(first) >= 3LL * 1024 * 768 || !hack->Running(); }))
      << hack->Stderr();
  ASSERT_EQ(unlink(first.c_str()), 0);
  ASSERT_NE(sway.Msg("create_output").find("true"), std::string::npos);
  ASSERT_TRUE(WaitFor(20000, [&] { return sway.Outputs() == 2; }));
  ASSERT_NE(sway.Msg("output HEADLESS-2 resolution 640x480 position 1024 0 scale 1").find("true"),
            std::string::npos);
  Rgb shot;
  EXPECT_TRUE(WaitFor(30000, [&] {
    shot = sway.Shot("HEADLESS-2");
    return (shot.width == 640 && CornersShown(shot, 640)) || !hack->Running();
  })) << "the new output shows no scene";
  EXPECT_EQ(DesktopShare(shot), 0.0);
  ASSERT_TRUE(WaitFor(30000, [&] { return FileSize(added) >= 3LL * 640 * 480 || !hack->Running(); }))
      << hack->Stderr();
  // A scene made again along with the new one would have reached frame 40
  // by now too, a little before it; a few frames more are allowed for.
  EXPECT_FALSE(WaitFor(500, [&] { return FileSize(first) >= 0; })) << "the first output's scene started again";
  EXPECT_TRUE(CornersShown(sway.Shot("HEADLESS-1"), 1024));
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

// A key typed while the overlay shows ends it with 0; the window below (the
// hack's own ordinary window, which a key would end) never gets it.
TEST_F(WaylandHack, AKeyEndsItAndDoesNotReachTheWindowBelow) {
  Sway sway(1, {"HEADLESS-1 resolution 1024x768 position 0 0 scale 1"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  auto below = StartWaylandHack(sway, {"-window", "-no-music"});
  ASSERT_TRUE(WaitFor(20000, [&] {
    return sway.Msg("", "get_tree").find("\"app_id\": \"mipo-saver\"") != std::string::npos || !below->Running();
  })) << below->Stderr();
  auto overlay = StartWaylandHack(sway, {"-no-music"});
  // The overlay shows: its corners at the output's very corner, where the
  // tiled window's border would be.
  ASSERT_TRUE(WaitFor(30000, [&] { return CornersShown(sway.Shot("HEADLESS-1"), 1024) || !overlay->Running(); }))
      << overlay->Stderr();
  ASSERT_TRUE(overlay->Running()) << overlay->Stderr();
  ASSERT_TRUE(below->Running()) << below->Stderr();
  // The headless session has no keyboard: wtype's own appears when it
  // starts, and the overlay takes it before the key comes (-s: wtype waits
  // that long before typing). A key pressed before the saver had the
  // keyboard is no key for it, as a held key that started it.
  Child typing({"/usr/bin/wtype", "-s", "1000", "x"}, sway.Env(), sway.Dir() + "/wtype.out",
               sway.Dir() + "/wtype.err");
  ASSERT_TRUE(typing.Wait(10000));
  ASSERT_EQ(typing.Status(), 0) << typing.Stderr();
  EXPECT_TRUE(overlay->Wait(5000)) << "the key did not end the overlay";
  EXPECT_EQ(overlay->Status(), 0) << overlay->Stderr();
  EXPECT_FALSE(below->Wait(1000)) << "the key reached the window below";
  below->Signal(SIGTERM);
  ASSERT_TRUE(below->Wait(5000));
  EXPECT_EQ(below->Status(), 0) << below->Stderr();
}

// swayidle starts the saver after its timeout (1 s here): it covers every
// output.
TEST_F(WaylandHack, SwayidleStartsItOnEveryOutput) {
  Sway sway(2, {"HEADLESS-1 resolution 1024x768 position 0 0 scale 1",
                "HEADLESS-2 resolution 800x600 position 1024 0 scale 1"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  const std::string pidFile = sway.Dir() + "/saver.pid";
  const std::string command = "echo $$ > " + pidFile + " && exec " + HackPath() + " -no-music";
  Child idle({"/usr/bin/swayidle", "-w", "timeout", "1", command}, sway.Env(), sway.Dir() + "/idle.out",
             sway.Dir() + "/idle.err");
  ASSERT_TRUE(WaitFor(20000, [&] { return FileSize(pidFile) > 0 || !idle.Running(); })) << idle.Stderr();
  const pid_t saver = static_cast<pid_t>(std::atol(ReadFile(pidFile).c_str()));
  ASSERT_GT(saver, 0);
  const struct {
    const char* name;
    int w;
  } outputs[] = {{"HEADLESS-1", 1024}, {"HEADLESS-2", 800}};
  for (const auto& o : outputs) {
    Rgb shot;
    EXPECT_TRUE(WaitFor(30000, [&] {
      shot = sway.Shot(o.name);
      return CornersShown(shot, o.w);
    })) << o.name << " is not covered";
    EXPECT_EQ(DesktopShare(shot), 0.0) << o.name;
  }
  kill(saver, SIGTERM);
  EXPECT_TRUE(WaitFor(5000, [&] { return kill(saver, 0) != 0; })) << "the saver did not end";
  idle.Signal(SIGTERM);
  EXPECT_TRUE(idle.Wait(5000));
}

// Where the overlay cannot be had, a full-screen window on each output
// (forced here: sway has the layer shell) covers it.
TEST_F(WaylandHack, FullScreenWindowCoversTheOutput) {
  Sway sway(1, {"HEADLESS-1 resolution 1024x768 position 0 0 scale 1"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  auto hack = StartWaylandHack(sway, {"-toplevel", "-no-music"});
  Rgb shot;
  EXPECT_TRUE(WaitFor(30000, [&] {
    shot = sway.Shot("HEADLESS-1");
    return CornersShown(shot, 1024) || !hack->Running();
  })) << hack->Stderr();
  EXPECT_EQ(DesktopShare(shot), 0.0);
  EXPECT_NE(sway.Msg("", "get_tree").find("\"fullscreen_mode\": 1"), std::string::npos);
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

// Unseen where the compositor asks for no frame (its full-screen window on a
// workspace not shown, as under a lock screen; no output is off), it rests:
// its music stops and it wakes about once a second instead of for every
// frame. Both come back with the workspace.
TEST_F(WaylandHack, UnseenItRestsAndComesBack) {
  Sway sway(1, {"HEADLESS-1 resolution 640x480 position 0 0 scale 1"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  const std::string wav = sway.Dir() + "/music.wav";
  auto hack = StartWaylandHack(sway, {"-toplevel", "-audio-file", wav});
  // Shown and playing (the song's recording may have to be made first).
  ASSERT_TRUE(WaitFor(150000, [&] {
    return (HasOpen(hack->Pid(), wav) && CornersShown(sway.Shot("HEADLESS-1"), 640)) || !hack->Running();
  })) << hack->Stderr();
  ASSERT_NE(sway.Msg("workspace 2").find("true"), std::string::npos);
  EXPECT_TRUE(WaitFor(5000, [&] { return !HasOpen(hack->Pid(), wav) || !hack->Running(); }))
      << "the music plays on unseen";
  const long before = Wakeups(hack->Pid());
  SleepMs(2000);
  // Drawing, the frame loop alone wakes 40 times a second.
  EXPECT_LT(Wakeups(hack->Pid()) - before, 30) << "it does not rest";
  ASSERT_NE(sway.Msg("workspace 1").find("true"), std::string::npos);
  EXPECT_TRUE(WaitFor(10000, [&] { return HasOpen(hack->Pid(), wav) || !hack->Running(); }))
      << "the music does not come back";
  // Drawn again: the scene shows and moves on.
  const Rgb first = sway.Shot("HEADLESS-1");
  EXPECT_TRUE(WaitFor(10000, [&] {
    const Rgb now = sway.Shot("HEADLESS-1");
    return (CornersShown(now, 640) && now.bytes != first.bytes) || !hack->Running();
  })) << "it does not draw again";
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

// Two savers on one session: one plays; when it ends, the other takes the
// turn within 3 s.
TEST_F(WaylandHack, OneSaverOfASessionPlaysAndAnotherTakesOver) {
  Sway sway(1, {"HEADLESS-1 resolution 640x480 position 0 0 scale 1"});
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  // As at every start after the first, the song's recording is in the
  // cache: a saver that comes to play replays it.
  const std::string cache = sway.Dir() + "/cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  {
    auto first = StartWaylandHack(sway, {"-audio-file", sway.Dir() + "/warm.wav"}, {"XDG_CACHE_HOME=" + cache});
    ASSERT_TRUE(WaitFor(100000, [&] { return HasRecording(cache + "/mipo-saver") || !first->Running(); }))
        << first->Stderr();
  }
  const std::string wavs[2] = {sway.Dir() + "/first.wav", sway.Dir() + "/second.wav"};
  std::unique_ptr<Child> savers[2] = {
      StartWaylandHack(sway, {"-audio-file", wavs[0]}, {"XDG_CACHE_HOME=" + cache}),
      StartWaylandHack(sway, {"-audio-file", wavs[1]}, {"XDG_CACHE_HOME=" + cache})};
  // Killed outright: the lock goes with the process however it ends.
  ExpectOnePlaysAndTheOtherTakesOver(savers, wavs, SIGKILL);
}

}  // namespace
}  // namespace hack
