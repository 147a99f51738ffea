// The resident saver (-idle MINUTES) on a private headless sway: it shows
// itself once the session has had no input for its time, a key ends the
// showing and it comes again after the next idle time; not while a player
// inhibits idle; one per session; and what it says where it cannot wait.
// It runs as the session's user (nobody), as it would from the user's
// autostart, so that the session's runtime folder is its own.
#include "hack_harness.h"
#include "sway_session.h"

namespace hack {
namespace {

constexpr int kWidth = 640, kHeight = 480;
// -idle 0.05: three seconds without input.
constexpr char kMinutes[] = "0.05";
constexpr int kIdleMs = 3000;

// The session's environment, with a session bus address where nothing
// listens: no bus.
std::vector<std::string> IdleEnv(const Sway& sway) {
  // The session's runtime folder is nobody's own: -idle keeps its lock there.
  return sway.Env({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + sway.Dir() + "/no-bus", "XDG_RUNTIME_DIR=" + sway.Runtime()});
}

// The resident saver as the session's user.
std::unique_ptr<Child> StartIdle(const Sway& sway, const std::vector<std::string>& env,
                                 std::vector<std::string> args = {"-idle", kMinutes, "-no-music"}) {
  args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", HackPath()});
  static int n = 0;
  const std::string base = sway.Dir() + "/idle" + std::to_string(++n);
  return std::make_unique<Child>(args, env, base + ".out", base + ".err");
}

bool Covered(const Sway& sway) { return CornersShown(sway.Shot("HEADLESS-1"), kWidth); }
bool Uncovered(const Sway& sway) { return DesktopShare(sway.Shot("HEADLESS-1")) > 0.99; }

// A key through wtype, which waits a second first so that its keyboard is
// the one the overlay holds when the key comes.
void TypeKey(const Sway& sway) {
  Child typing({"/usr/bin/wtype", "-s", "1000", "x"}, sway.Env(), sway.Dir() + "/wtype.out",
               sway.Dir() + "/wtype.err");
  ASSERT_TRUE(typing.Wait(10000));
  ASSERT_EQ(typing.Status(), 0) << typing.Stderr();
}

void Stop(Child& saver) {
  saver.Signal(SIGTERM);
  ASSERT_TRUE(saver.Wait(5000)) << "SIGTERM did not end it";
  EXPECT_EQ(saver.Status(), 0) << saver.Stderr();
}

class IdleSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first";
    ASSERT_TRUE(sway_.Ready()) << sway_.Log();
  }
  Sway sway_{1, {"HEADLESS-1 resolution 640x480 position 0 0 scale 1"}};
};

// Nothing until the idle time has passed; then the saver covers the output;
// a key ends the showing, and after the next idle time it shows again.
TEST_F(IdleSaver, ShowsAfterTheIdleTimeAndAgainAfterAKeyEndedIt) {
  const auto start = Clock::now();
  auto saver = StartIdle(sway_, IdleEnv(sway_));
  ASSERT_TRUE(WaitFor(30000, [&] { return Covered(sway_) || !saver->Running(); })) << saver->Stderr();
  ASSERT_TRUE(saver->Running()) << saver->Stderr();
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), kIdleMs)
      << "it showed before the session had been idle for its time";
  TypeKey(sway_);
  EXPECT_TRUE(WaitFor(10000, [&] { return Uncovered(sway_) || !saver->Running(); })) << "the key did not end it";
  ASSERT_TRUE(saver->Running()) << "a key ends the showing, not the resident saver: " << saver->Stderr();
  const auto ended = Clock::now();
  EXPECT_TRUE(WaitFor(30000, [&] { return Covered(sway_) || !saver->Running(); }))
      << "it did not show again: " << saver->Stderr();
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count(), kIdleMs - 1000);
  Stop(*saver);
  EXPECT_EQ(saver->Stderr(), "");
}

// A player holding an idle inhibitor on its shown window keeps the saver
// away; once the player ends, the saver shows after the idle time.
TEST_F(IdleSaver, NotWhileAPlayerInhibitsIdle) {
  Child player({MIPO_IDLE_INHIBITOR}, sway_.Env(), sway_.Dir() + "/player.out", sway_.Dir() + "/player.err");
  ASSERT_TRUE(WaitFor(20000, [&] { return ReadFile(sway_.Dir() + "/player.out") == "inhibiting\n" ||
                                          !player.Running(); }))
      << player.Stderr();
  auto saver = StartIdle(sway_, IdleEnv(sway_));
  // Twice the idle time and more, looking all along.
  EXPECT_FALSE(WaitFor(2 * kIdleMs + 1000, [&] { return Covered(sway_) || !saver->Running(); }))
      << "it showed over the playing video";
  ASSERT_TRUE(saver->Running()) << saver->Stderr();
  ASSERT_TRUE(player.Running()) << player.Stderr();
  player.Signal(SIGTERM);
  ASSERT_TRUE(player.Wait(5000));
  EXPECT_TRUE(WaitFor(30000, [&] { return Covered(sway_) || !saver->Running(); }))
      << "it did not show once the video ended: " << saver->Stderr();
  Stop(*saver);
}

// One resident saver per session: a second says so and ends with 0, the
// first goes on; another session has its own.
TEST_F(IdleSaver, OnePerSession) {
  auto first = StartIdle(sway_, IdleEnv(sway_), {"-idle", "60", "-no-music"});
  // The first holds the session's lock once it has the file open (the lock
  // follows at once).
  ASSERT_TRUE(WaitFor(20000, [&] {
    for (const std::string& name : Names(sway_.Runtime()))
      if (name.rfind("mipo-saver-idle-", 0) == 0 && HasOpen(first->Pid(), sway_.Runtime() + "/" + name)) return true;
    return !first->Running();
  })) << first->Stderr();
  auto second = StartIdle(sway_, IdleEnv(sway_), {"-idle", "60", "-no-music"});
  ASSERT_TRUE(second->Wait(10000)) << "a second resident saver stays";
  EXPECT_EQ(second->Status(), 0);
  EXPECT_NE(second->Stderr().find("mipo-saver: -idle already runs for this session"), std::string::npos)
      << second->Stderr();
  Sway other(1, {"HEADLESS-1 resolution 640x480 position 0 0 scale 1"});
  ASSERT_TRUE(other.Ready()) << other.Log();
  auto third = StartIdle(other, IdleEnv(other), {"-idle", "60", "-no-music"});
  EXPECT_FALSE(third->Wait(2000)) << "another session's resident saver ended: " << third->Stderr();
  ASSERT_TRUE(first->Running()) << first->Stderr();
  Stop(*first);
  Stop(*third);
}

// Where it cannot wait: an X11 session (xscreensaver's work, exit 0), no
// session at all, a Wayland display that cannot be reached.
TEST(IdleSaverWithout, ASessionItCanWaitOn) {
  const std::string dir = TempDir();
  const struct {
    const char* display;  // set as it is, or null
    int status;
    const char* says;
  } cases[] = {
      {"DISPLAY=:77", 0,
       "mipo-saver: on X11 the xscreensaver daemon shows the saver when the session is idle: add it to the "
       "daemon's list with \"mipo-saver -install-xscreensaver\"\n"},
      {nullptr, 1, "mipo-saver: -idle needs a Wayland session, and WAYLAND_DISPLAY is not set\n"},
      {"WAYLAND_DISPLAY=no-such-display", 1, "mipo-saver: cannot connect to the Wayland display \"no-such-display\"\n"},
  };
  const char* drop[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=",
                        "XSCREENSAVER_WINDOW="};
  for (const auto& c : cases) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (std::none_of(std::begin(drop), std::end(drop), [&](const char* d) { return v.rfind(d, 0) == 0; }))
        env.push_back(v);
    }
    if (c.display) env.push_back(c.display);
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus");
    env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" MIPO_LSAN_SUPPRESSIONS);
    Child saver({HackPath(), "-idle", kMinutes}, env, dir + "/out", dir + "/err");
    ASSERT_TRUE(saver.Wait(10000)) << c.says;
    EXPECT_EQ(saver.Status(), c.status) << c.says;
    EXPECT_EQ(saver.Stderr(), c.says);
  }
}

}  // namespace
}  // namespace hack
