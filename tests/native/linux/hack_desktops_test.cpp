// The hack under the desktops' own compositors, each a private headless
// session: KWin (KDE Plasma; it has the layer shell: the overlay), mutter
// (GNOME) and weston (neither has: a full-screen window on each output).
// On each, every output shows the saver's own frames and nothing else,
// looked at through the compositor's own screenshots; on KWin and mutter a
// key ends it.
#include "hack_harness.h"
#include "kwin_session.h"
#include "mutter_session.h"
#include "weston_session.h"

namespace hack {
namespace {

constexpr int kObjects = 50, kFrame = 60;

struct Monitor {
  const char* name;  // the compositor's, which names the hack's frame files
  int w, h;
};

// The hack's arguments for a scene of kObjects saving frame kFrame of each
// output in `folder`.
std::vector<std::string> Counted(const std::string& folder) {
  return {"-no-music", "-objects", std::to_string(kObjects), "-dump-frame", std::to_string(kFrame),
          folder + "/frame.ppm"};
}

// Whether the process runs (not ended, nor ended and not yet waited for).
bool Alive(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return pid > 0 && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class Desktops : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first"; }

  // Each output's frame file (in `folder`) is the core's own drawing of
  // that frame; then, the hack (`pid`) held still, each output shows one of
  // its scene's frames on every pixel (shot(o) is the compositor's
  // screenshot of it). `log` tells what the hack said.
  template <class Shot, class Log>
  void ExpectEveryOutputCovered(const std::string& folder, pid_t pid, const std::vector<Monitor>& outputs, Shot shot,
                                Log log) {
    for (const Monitor& o : outputs) {
      const std::string file = folder + "/frame-" + o.name + ".ppm";
      ASSERT_TRUE(WaitFor(60000, [&] { return FileSize(file) >= 3LL * o.w * o.h || !Alive(pid); }))
          << o.name << ": no frame " << kFrame << "\n"
          << log();
      ASSERT_TRUE(Alive(pid)) << log();
      bool items = false;
      std::string first;
      EXPECT_EQ(Mismatches(ReadPpm(file), NativeFrame(o.w, o.h, kObjects, kFrame, &items), o.w, o.h, 1, &first), 0u)
          << o.name << " frame " << kFrame << ", first difference at " << first;
    }
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    for (const Monitor& o : outputs) {
      // The compositor may show the last frame a moment after the hack
      // stopped drawing.
      Rgb picture;
      const bool shown = WaitFor(20000, [&] {
        picture = shot(o);
        return picture.width == o.w && picture.height == o.h &&
               MatchingFrame(picture, o.w, o.h, 1, kObjects, kFrame, 600) >= kFrame;
      });
      const std::string seen = folder + "/seen-" + o.name + ".ppm";
      if (!shown) WritePpm(picture, seen);
      EXPECT_TRUE(shown) << o.name << " shows no frame of its scene (" << picture.width << "x" << picture.height
                         << "; what it showed: " << seen << ")";
    }
    kill(pid, SIGCONT);
  }
};

// KWin with two outputs: the overlay covers each with its own scene, and
// a key ends it with 0.
TEST_F(Desktops, KWinTheOverlayCoversEveryOutputAndAKeyEndsIt) {
  KWin kwin(2, KWin::kOpenGL);
  ASSERT_TRUE(kwin.Ready()) << kwin.Log();
  auto hack = StartWaylandHack(kwin, Counted(kwin.Dir()));
  ExpectEveryOutputCovered(
      kwin.Dir(), hack->Pid(), {{"Virtual-0", 1024, 768}, {"Virtual-1", 1024, 768}},
      [&](const Monitor& o) { return kwin.Shot(o.name); }, [&] { return hack->Stderr() + kwin.Log(); });
  EXPECT_TRUE(kwin.TypeUntil(KEY_X, 10000, [&] { return !hack->Running(); })) << "no key ended the saver";
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

// mutter with monitors of two sizes: a full-screen window covers each with
// its own scene, and a key ends it with 0.
TEST_F(Desktops, MutterAFullScreenWindowCoversEveryMonitorAndAKeyEndsIt) {
  Mutter mutter({"1024x768", "800x600"});
  ASSERT_TRUE(mutter.Ready()) << mutter.Log();
  auto hack = StartWaylandHack(mutter, Counted(mutter.Dir()));
  ExpectEveryOutputCovered(
      mutter.Dir(), hack->Pid(), {{"Meta-0", 1024, 768}, {"Meta-1", 800, 600}},
      [&](const Monitor& o) { return mutter.Shot(o.name, o.w, o.h); }, [&] { return hack->Stderr() + mutter.Log(); });
  EXPECT_TRUE(mutter.TypeUntil(KEY_X, 10000, [&] { return !hack->Running(); })) << "no key ended the saver";
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

// weston with its desktop shell: the full-screen window covers the output,
// its panel included.
TEST_F(Desktops, WestonAFullScreenWindowCoversTheOutput) {
  Weston weston(1024, 768);
  ASSERT_TRUE(weston.Ready()) << weston.Log();
  auto hack = StartWaylandHack(weston, Counted(weston.Dir()));
  ExpectEveryOutputCovered(
      weston.Dir(), hack->Pid(), {{"headless", 1024, 768}}, [&](const Monitor&) { return weston.Shot(); },
      [&] { return hack->Stderr() + weston.Log(); });
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

}  // namespace
}  // namespace hack
