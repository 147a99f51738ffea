// mipo-saver: the Mipomipo screen saver as an xscreensaver hack. The scene,
// the art, the pattern drawing and the music sequencer are the Windows
// saver's; the window, the colours and the sound are X11's and FluidSynth's.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "display_x11.h"
#include "fps_meter.h"
#include "hack_assets.h"
#include "hack_options.h"
#include "hack_picture.h"
#include "music_turn_watch.h"
#include "music_turn_x11.h"
#include "scene/display_layout.h"
#include "scene/frame_pacer.h"
#include "scene/scene_constants.h"
#include "synth_fluidsynth.h"
#include "xscreensaver_list.h"

namespace {


volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Say(const std::string& text) { std::fprintf(stderr, "mipo-saver: %s\n", text.c_str()); }

void SayNoMemory(int width, int height) {
  Say("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
}

uint64_t ClockUs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

uint32_t NowMs() { return static_cast<uint32_t>(ClockUs(CLOCK_MONOTONIC) / 1000); }

// The frame schedule's view of the hack: the clock, a sleep that a signal
// cuts short, and the frame itself. X events wait for the next frame (at
// most one frame period): waking for each of them, such as the server's
// word that it is done with a frame's image, would wake the hack twice a
// frame. The window is never asleep or paused here: when it is not shown,
// xscreensaver ends the hack.
struct Host {
  HackDisplay& display;
  HackPicture& picture;
  const HackOptions& options;
  int scale;  // the whole-pixel scale
  FpsMeter fps;
  uint32_t virtualMs = 0;
  int frames = 0;
  bool failed = false;

  // Unpaced, the clock is the frames' own: each sleep moves it to the due
  // time at once.
  uint32_t Now() { return options.unpaced ? virtualMs : NowMs(); }
  void Flush() {}
  void Sleep(uint32_t ms) {
    if (options.unpaced) {
      virtualMs += ms;
      return;
    }
    poll(nullptr, 0, static_cast<int>(ms));
  }
  bool BusyWait() { return false; }
  int StateCode() { return 0; }
  bool InSizeMove() { return false; }
  bool HasApp() { return true; }
  int AddIdle() { return 1; }
  void RemoveIdle() {}
  uint32_t SetFrameTimer(uint32_t) { return 0; }
  void KillFrameTimer(uint32_t) {}
  int BeginFrame() { return 0; }
  void EndFrame(int) {}
  int OnFrame(int, int) {
    if (failed) return 1;
    if ((display.Width() != picture.Width() || display.Height() != picture.Height()) &&
        !picture.Resize(display.Width(), display.Height(), scale, options.objects)) {
      SayNoMemory(display.Width(), display.Height());
      failed = true;
      return 1;
    }
    picture.Frame();
    // Only what changed goes to the server; the whole picture after an
    // expose (and, through the picture, the first frame and a resize).
    auto put = [this](const SurfaceRect* rects, int count, int x, int y, int k) {
      display.Put(picture.Pixels(), picture.Width(), rects, count, x, y, k);
    };
    if (display.TakeExposed()) {
      picture.PresentAll(put);
    } else {
      picture.PresentChanges(put);
    }
    if (options.fps) {
      fps.Frame(ClockUs(CLOCK_MONOTONIC), ClockUs(CLOCK_PROCESS_CPUTIME_ID));
      const std::string lines[2] = {fps.Rate(), fps.Load()};
      if (!lines[0].empty()) display.ShowCornerText(lines, 2, scale);
    }
    display.EndFrame();
    if (++frames == options.dumpFrame && !display.SaveWindow(options.dumpFile)) {
      Say("cannot save frame " + std::to_string(frames) + " to \"" + options.dumpFile + "\"");
      failed = true;
    }
    return 1;
  }
};

// The folder for the music's recording, when it may hold it: a folder
// that is another user's, or that others may write, is said once, and the
// music plays without a cache.
std::string UserCacheDir() {
  const std::string dir = SongLoop::CacheDir(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  const std::string refusal = SongLoop::CacheDirRefusal(dir);
  if (refusal.empty()) return dir;
  Say(refusal + "; playing without a cache");
  return "";
}

// A WAV file that stopped taking the sound (a full disk): said once, and
// the saver goes on without music, the file keeping what it has.
void CheckSound(HackSound& sound, bool* playing) {
  if (!*playing) return;
  const std::string why = sound.WriteFailure();
  if (why.empty()) return;
  *playing = false;
  sound.Close();
  Say(why + "; playing no music");
}

// One music for the whole screen: this hack plays while it holds the
// display's turn, and while another holds it, looks again twice a second;
// taking the turn over, it starts the song from its start. The turn is
// checked each frame while playing, so that a hack that has lost it stops
// at once. Music that cannot play here gives the turn up for good, to
// another hack.
struct Music {
  explicit Music(const HackOptions& o) : options(o), wanted(o.music) {}

  const HackOptions& options;
  bool wanted;
  HackSound sound;
  MusicTurn turn;
  bool playing = false;
  uint32_t nextLook = NowMs();
  std::optional<std::string> cacheDir;  // looked at once, when the music first starts

  void Update() {
    if (!wanted) return;
    const uint32_t now = NowMs();
    if (playing) {
      CheckSound(sound, &playing);
      if (!playing) return GiveUp();
      if (turn.Held(now)) return;
      sound.Close();  // another hack took the turn
      playing = false;
    }
    if (static_cast<int32_t>(now - nextLook) < 0) return;
    nextLook = now + kTurnLookEveryMs;
    if (turn.Take(now)) Start();
  }
  // The music, or a line saying why there is none. The turn is looked at
  // again once the soundfont or the recording is read (the slow part),
  // before a sound is made: of two hacks that took it at the same moment,
  // the one that lost it has been told by then, and stays silent.
  void Start() {
    if (!cacheDir) cacheDir = UserCacheDir();
    const size_t size = static_cast<size_t>(mipo_hack_bgm_end - mipo_hack_bgm);
    std::string why = sound.Open(options.soundFont, mipo_hack_bgm, size, *cacheDir);
    if (why.empty() && !turn.Held(NowMs())) return sound.Close();
    if (why.empty()) why = sound.Start(options.audioFile, options.volume);
    playing = why.empty();
    if (playing) return;
    sound.Close();
    Say(why + "; playing no music");
    GiveUp();
  }
  void GiveUp() {
    wanted = false;
    turn.Give();
  }
};

}  // namespace

int main(int argc, char** argv) {
  HackOptions options;
  std::string error = ParseHackOptions(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), &options);
  if (!error.empty()) {
    Say(error);
    return 2;
  }
  if (options.help) {
    std::fputs(HackUsage(), stdout);
    return 0;
  }
  if (options.listChange != HackListChange::None) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      Say("HOME is not set: cannot find ~/.xscreensaver");
      return 1;
    }
    const ListResult r = EditXscreensaverList(
        options.listChange == HackListChange::Install ? ListAction::Add : ListAction::Remove, home,
        XscreensaverDefaultsFiles());
    std::fprintf(r.ok ? stdout : stderr, "mipo-saver: %s\n", r.message.c_str());
    return r.ok ? 0 : 1;
  }

  // xscreensaver ends a hack with SIGTERM; both end the frame loop, which
  // then stops the sound and closes the display. No SA_RESTART: a signal
  // cuts the wait for the next frame short.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A file-size limit fails the write that passes it, as a full disk does,
  // instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);

  const uint8_t* colours = RegisterSceneArt(mipo_hack_dar);
  if (!colours) {
    Say("the built-in art cannot be read");
    return 1;
  }
  HackDisplay display;
  error = display.Open(options);
  if (!error.empty()) {
    Say(error);
    return 1;
  }
  display.SetColours(colours);
  // Crisp at any DPI: the scene at 1/k of the window's pixels, k the
  // screen's whole-pixel scale or the one chosen.
  const int scale = options.scale ? options.scale : WholePixelScale(display.Dpi());
  HackPicture picture;
  if (!picture.Resize(display.Width(), display.Height(), scale, options.objects)) {
    SayNoMemory(display.Width(), display.Height());
    return 1;
  }

  Host host{display, picture, options, scale, FpsMeter{}};
  FramePacer pacer;
  pacer.Start(host, kFramePeriodMs, 0, 0);
  // The first frame shows before the soundfont is read.
  pacer.Idle(host);

  Music music(options);
  if (!g_stop) music.Update();

  while (!g_stop && !host.failed && display.HandleEvents()) {
    pacer.Idle(host);
    music.Update();
  }
  CheckSound(music.sound, &music.playing);
  // The window gone, a key or the close button end the hack as a signal
  // does; an image that could not be made for a new size is a failure.
  if (!display.Failure().empty()) {
    Say(display.Failure());
    host.failed = true;
  }

  music.sound.Close();
  display.Close();
  return host.failed ? 1 : 0;
}
