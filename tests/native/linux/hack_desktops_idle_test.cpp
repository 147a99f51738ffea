// The resident saver (-idle) under the desktops' own compositors: on KWin
// it waits on the compositor's idle notification, on mutter (which has no
// idle protocol) on GNOME's IdleMonitor on the session's bus. Each shows the
// saver once the session has been idle for its time (its own frame files
// are written), a key ends the showing (the compositor's screenshot shows
// the saver no more), and the next idle time shows it again; on mutter it
// stays away while GNOME's session manager (a stand-in on the session's
// bus) says idle is inhibited. weston tells no idle time at all: there it
// says so and ends with an error.
#include "hack_harness.h"
#include "kwin_session.h"
#include "mutter_session.h"
#include "weston_session.h"

namespace hack {
namespace {

constexpr char kMinutes[] = "0.05";  // three seconds
constexpr int kIdleMs = 3000;
constexpr int kWidth = 1024, kHeight = 768;

int MsSince(Clock::time_point t) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The resident saver, saving each showing's fifth frame of each output in
// the session's folder.
std::unique_ptr<Child> StartIdle(const WaylandSession& s) {
  return StartWaylandHack(s, {"-idle", kMinutes, "-no-music", "-dump-frame", "5", s.Dir() + "/frame.ppm"});
}

class DesktopsIdle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first"; }

  // Shows after the idle time (the frame file of `output` written), a key
  // ends the showing (shot() shows the saver no more), and after the next
  // idle time it shows again.
  template <class Session, class Shot>
  void ExpectShownEndedAndShownAgain(Session& session, const std::string& output, Shot shot) {
    const std::string frame = session.Dir() + "/frame-" + output + ".ppm";
    const auto start = Clock::now();
    auto saver = StartIdle(session);
    ASSERT_TRUE(WaitFor(60000, [&] { return FileSize(frame) >= 3LL * kWidth * kHeight || !saver->Running(); }))
        << "it never showed: " << saver->Stderr() << session.Log();
    ASSERT_TRUE(saver->Running()) << saver->Stderr();
    EXPECT_GE(MsSince(start), kIdleMs) << "it showed before the session had been idle for its time";
    ASSERT_EQ(unlink(frame.c_str()), 0);
    EXPECT_TRUE(session.TypeUntil(KEY_X, 20000, [&] {
      const Rgb picture = shot();
      return picture.width == kWidth && !CornersShown(picture, kWidth);
    })) << "no key ended the showing: " << saver->Stderr();
    ASSERT_TRUE(saver->Running()) << "a key ends the showing, not the resident saver: " << saver->Stderr();
    // (When the last key came is the harness's: the wait before showing
    // again is measured on sway, where it is known.)
    EXPECT_TRUE(WaitFor(60000, [&] { return FileSize(frame) >= 3LL * kWidth * kHeight || !saver->Running(); }))
        << "it did not show again: " << saver->Stderr();
    saver->Signal(SIGTERM);
    ASSERT_TRUE(saver->Wait(5000));
    EXPECT_EQ(saver->Status(), 0) << saver->Stderr();
    // What it has to say of the compositor, it says once, not at each
    // showing.
    const std::string said = saver->Stderr();
    const size_t line = said.find('\n');
    EXPECT_TRUE(line == std::string::npos || said.find(said.substr(0, line + 1), line + 1) == std::string::npos)
        << said;
  }
};

TEST_F(DesktopsIdle, KWinShowsAfterItsIdleNotificationAndAKeyEndsTheShowing) {
  KWin kwin(1, KWin::kOpenGL);
  ASSERT_TRUE(kwin.Ready()) << kwin.Log();
  ExpectShownEndedAndShownAgain(kwin, "Virtual-0", [&] { return kwin.Shot("Virtual-0"); });
}

TEST_F(DesktopsIdle, MutterShowsAfterItsIdleMonitorAndAKeyEndsTheShowing) {
  Mutter mutter({"1024x768"});
  ASSERT_TRUE(mutter.Ready()) << mutter.Log();
  ExpectShownEndedAndShownAgain(mutter, "Meta-0", [&] { return mutter.Shot("Meta-0", kWidth, kHeight); });
}

// GNOME's session manager says idle is inhibited (a video playing): the
// saver stays away, and shows once it says so no more.
TEST_F(DesktopsIdle, MutterNotWhileTheSessionManagerSaysIdleIsInhibited) {
  Mutter mutter({"1024x768"});
  ASSERT_TRUE(mutter.Ready()) << mutter.Log();
  const std::string inhibited = mutter.Dir() + "/inhibited";
  { std::ofstream(inhibited) << "a video plays\n"; }
  Child manager({MIPO_SESSION_MANAGER, inhibited}, mutter.Env(), mutter.Dir() + "/manager.out",
                mutter.Dir() + "/manager.err");
  ASSERT_TRUE(WaitFor(10000, [&] { return ReadFile(mutter.Dir() + "/manager.out") == "ready\n" || !manager.Running(); }))
      << manager.Stderr();
  const std::string frame = mutter.Dir() + "/frame-Meta-0.ppm";
  auto saver = StartIdle(mutter);
  EXPECT_FALSE(WaitFor(2 * kIdleMs + 1000, [&] { return FileSize(frame) >= 0 || !saver->Running(); }))
      << "it showed while idle was inhibited";
  ASSERT_TRUE(saver->Running()) << saver->Stderr();
  ASSERT_TRUE(manager.Running()) << manager.Stderr();
  ASSERT_EQ(unlink(inhibited.c_str()), 0);
  // The session still idle, it asks again within 10 s.
  EXPECT_TRUE(WaitFor(30000, [&] { return FileSize(frame) >= 3LL * kWidth * kHeight || !saver->Running(); }))
      << "it did not show once nothing inhibited idle: " << saver->Stderr();
  saver->Signal(SIGTERM);
  ASSERT_TRUE(saver->Wait(5000));
  EXPECT_EQ(saver->Status(), 0) << saver->Stderr();
}

TEST_F(DesktopsIdle, WestonTellsNoIdleTime) {
  Weston weston(640, 480);  // no idle protocol, and no session bus
  ASSERT_TRUE(weston.Ready()) << weston.Log();
  auto saver = StartWaylandHack(weston, {"-idle", kMinutes},
                                {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + weston.Dir() + "/no-bus"});
  ASSERT_TRUE(saver->Wait(10000)) << "it waits on nothing";
  EXPECT_EQ(saver->Status(), 1);
  EXPECT_EQ(saver->Stderr(),
            "mipo-saver: this session tells no idle time: its Wayland display has no idle notification "
            "(ext_idle_notifier_v1, org_kde_kwin_idle) and its session bus no GNOME IdleMonitor\n");
}

}  // namespace
}  // namespace hack
