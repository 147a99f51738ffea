// mipo-saver: the Mipomipo screen saver as an xscreensaver hack. The scene,
// the art, the pattern drawing and the music sequencer are the Windows
// saver's; the window, the colours and the sound are X11's and FluidSynth's.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autostart.h"
#include "display_wayland.h"
#include "display_x11.h"
#include "fps_meter.h"
#include "hack_assets.h"
#include "hack_options.h"
#include "hack_picture.h"
#include "hack_scenes.h"
#include "idle_process.h"
#include "idle_mode.h"
#include "idle_watch.h"
#include "music_turn_lock.h"
#include "music_turn_watch.h"
#include "music_turn_x11.h"
#include "watchdog.h"
#include "scene/display_layout.h"
#include "scene/frame_pacer.h"
#include "scene/loop_frame_host.h"
#include "scene/scene_art.h"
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
// (and, on Wayland, the compositor's events) cut short, and the frame
// itself: on every output, the next frame of its own scene. The pacer says
// when a frame is due (every 25 ms); the compositor says, by the surface's
// frame callback, when an output may take the next one. An output that
// cannot take the frame when it comes due (its callback has not come, or
// both its buffers are still on the screen) owes it, and draws it as soon
// as its callback comes, during the sleep; it owes one frame at most, so
// an output the compositor does not ask to draw (hidden, off) stands still.
// While the display rests (every output off or unseen) nothing is drawn.
struct Host : LoopFrameHost {
  HackDisplay& display;
  HackScenes& scenes;
  const HackOptions& options;
  FpsMeter fps;
  std::vector<HackOutput> outputs;  // kept between frames: no allocation a frame
  std::string lines[2];             // the -fps text
  uint32_t virtualMs = 0;
  bool failed = false;

  // Unpaced, the clock is the frames' own: each sleep moves it to the due
  // time at once (taking in what the display sent meanwhile).
  uint32_t Now() { return options.unpaced ? virtualMs : NowMs(); }
  void Sleep(uint32_t ms) {
    if (options.unpaced) {
      display.Wait(0);
      virtualMs += ms;
    } else {
      display.Wait(ms);
    }
    DrawOwed();
  }
  int StateCode() { return display.Resting() ? 1 : 0; }

  // The scenes follow the outputs: made, kept, made again or dropped.
  void FollowOutputs() {
    outputs.resize(static_cast<size_t>(display.OutputCount()));
    for (int i = 0; i < display.OutputCount(); ++i) outputs[static_cast<size_t>(i)] = display.Output(i);
    HackOutput lacking;
    if (!scenes.Follow(outputs, options.scale, options.objects, &lacking)) {
      SayNoMemory(lacking.width, lacking.height);
      failed = true;
    }
  }

  int OnFrame(int, int) {
    if (failed) return 1;
    FollowOutputs();
    if (failed) return 1;
    if (options.fps) {
      fps.Frame(ClockUs(CLOCK_MONOTONIC), ClockUs(CLOCK_PROCESS_CPUTIME_ID));
      lines[0] = fps.Rate();
      lines[1] = fps.Load();
    }
    for (int i = 0; i < display.OutputCount() && !failed; ++i) {
      const HackOutput& out = outputs[static_cast<size_t>(i)];
      HackScenes::Scene* scene = scenes.Find(out.id);
      if (!scene || !out.on) continue;
      scene->owed = !display.Ready(i);
      if (!scene->owed) DrawFrame(i, out, *scene);
    }
    return 1;
  }

  // The frames owed by outputs that may take them now.
  void DrawOwed() {
    for (int i = 0; i < display.OutputCount() && i < static_cast<int>(outputs.size()) && !failed; ++i) {
      const HackOutput& out = outputs[static_cast<size_t>(i)];
      HackScenes::Scene* scene = scenes.Find(out.id);
      // The display's list may have changed since the frame: only the
      // same output at the same place.
      if (!scene || !scene->owed || display.Output(i).id != out.id || display.Resting() || !display.Ready(i))
        continue;
      scene->owed = false;
      DrawFrame(i, out, *scene);
    }
  }

  void DrawFrame(int i, const HackOutput& out, HackScenes::Scene& scene) {
    HackPicture& picture = scene.picture;
    picture.Frame();
    // Only what changed goes to the screen; the whole picture after an
    // expose (and, through the picture, the first frame and a resize).
    auto put = [&](const SurfaceRect* rects, int count, int x, int y, int k) {
      display.Put(i, picture.Pixels(), picture.Width(), rects, count, x, y, k);
    };
    if (display.TakeExposed(i)) {
      picture.PresentAll(put);
    } else {
      picture.PresentChanges(put);
    }
    if (!lines[0].empty()) display.ShowCornerText(i, lines, 2, scene.scale);
    display.EndFrame(i);
    if (++scene.frames != options.dumpFrame) return;
    const std::string path = FramePath(options.dumpFile, out.name);
    if (!display.SaveFrame(i, path)) {
      Say("cannot save frame " + std::to_string(scene.frames) + " to \"" + path + "\"");
      failed = true;
    }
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

// The turn to play: on X11 the display's (one hack per monitor), on
// Wayland the session's (one saver covers every output, but two may run).
// The session's savers meet in a folder of the user's own, found the first
// time the turn is wanted; where that is not the runtime folder, or
// nowhere, it is said once.
struct Turn {
  explicit Turn(bool wayland) : wayland(wayland) {}
  MusicTurn x11;
  LockMusicTurn lock;
  bool wayland;
  bool Take(uint32_t nowMs, const std::string& cacheDir) {
    if (!wayland) return x11.Take(nowMs);
    if (!lock.Placed()) {
      MusicLockPlace place =
          FindMusicLockPlace(std::getenv("XDG_RUNTIME_DIR"), std::getenv("WAYLAND_DISPLAY"), cacheDir);
      if (!place.note.empty()) Say(place.note);
      lock.Place(std::move(place));
    }
    std::string said;
    const bool held = lock.Take(&said);
    if (!said.empty()) Say(said);
    return held;
  }
  bool Held(uint32_t nowMs) { return wayland ? lock.Held() : x11.Held(nowMs); }
  void Give() { wayland ? lock.Give() : x11.Give(); }
};

// One music for the whole screen: this hack plays while it holds the
// turn, and while another holds it, looks again twice a second; taking
// the turn over, it starts the song from its start. The turn is checked
// each frame while playing, so that a hack that has lost it stops at once.
// Music that cannot play here gives the turn up for good, to another hack.
// While nobody can see the saver (the display rests) it is silent, and
// starts the song again when it is seen.
struct Music {
  Music(const HackOptions& o, bool wayland) : options(o), wanted(o.music), turn(wayland) {}

  const HackOptions& options;
  bool wanted;
  HackSound sound;
  Turn turn;
  bool playing = false;
  uint32_t nextLook = NowMs();
  std::optional<std::string> cacheDir;  // looked at once, when the music is first wanted

  void Update(bool resting) {
    if (!wanted) return;
    const uint32_t now = NowMs();
    if (resting) {
      if (playing) sound.Close();
      playing = false;
      nextLook = now;
      return;
    }
    if (playing) {
      CheckSound(sound, &playing);
      if (!playing) return GiveUp();
      if (turn.Held(now)) return;
      sound.Close();  // another hack took the turn
      playing = false;
    }
    if (static_cast<int32_t>(now - nextLook) < 0) return;
    nextLook = now + kTurnLookEveryMs;
    // On Wayland the cache folder may be where the session's savers meet.
    static const std::string kNone;
    if (turn.Take(now, turn.wayland ? CacheFolder() : kNone)) Start();
  }
  const std::string& CacheFolder() {
    if (!cacheDir) cacheDir = UserCacheDir();
    return *cacheDir;
  }
  // The music, or a line saying why there is none. The turn is looked at
  // again once the soundfont or the recording is read (the slow part),
  // before a sound is made: of two hacks that took it at the same moment,
  // the one that lost it has been told by then, and stays silent.
  void Start() {
    const size_t size = static_cast<size_t>(mipo_hack_bgm_end - mipo_hack_bgm);
    std::string why = sound.Open(options.soundFont, mipo_hack_bgm, size, CacheFolder());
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

// -install-autostart / -uninstall-autostart, for the user who runs it and
// the session it runs in.
int ChangeAutostart(const HackOptions& options) {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    Say("HOME is not set to a folder: cannot find ~/.config/autostart");
    return 1;
  }
  AutostartSetup setup;
  setup.home = home;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // As XDG says: a relative path is to be ignored.
  if (config && config[0] == '/') setup.configHome = config;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) setup.program.assign(self, static_cast<size_t>(n));
  // The lock -idle holds, found where -idle puts it.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    const MusicLockPlace place = FindIdleLockPlace(std::getenv("XDG_RUNTIME_DIR"), wayland,
                                                   SongLoop::CacheDir(std::getenv("XDG_CACHE_HOME"), home));
    if (place.folder >= 0) {
      setup.lockPath = place.path + "/" + place.name;
      close(place.folder);
    } else {
      // Without a folder of the user's own there is no telling whether
      // -idle runs already: the entry is written, nothing is started.
      std::fprintf(stderr, "mipo-saver: %s\n", place.note.c_str());
    }
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') setup.lockFolder = runtime;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  setup.currentDesktop = desktop ? desktop : "";
  setup.minutes = options.autostartMinutes;
  const bool install = options.autostart == HackAutostartChange::Install;
  if (install && !GnomeBlanksFirst(desktop, kAutostartMaxMinutes, 1).empty())
    setup.gnomeIdleDelay = ReadGnomeIdleDelay();
  const AutostartResult r = install ? InstallAutostart(setup) : UninstallAutostart(setup);
  for (const std::string& line : r.lines) std::fprintf(r.ok ? stdout : stderr, "mipo-saver: %s\n", line.c_str());
  return r.ok ? 0 : 1;
}

// Shows the saver on the display until input, a signal or a failure ends
// it; idle, for a resident saver, is the session's idle source. The exit
// status.
int Show(const HackOptions& options, IdleWatch* idle) {
  // The art is registered at the first showing: a resident saver that
  // waits has not touched it.
  static const uint8_t* colours = RegisterSceneArt(mipo_hack_dar);
  if (!colours) {
    Say("the built-in art cannot be read");
    return 1;
  }
  const bool wayland = ChooseDisplay(options, std::getenv("WAYLAND_DISPLAY")) == HackDisplayKind::Wayland;
  std::unique_ptr<HackDisplay> display;
  if (wayland) {
    display = std::make_unique<WaylandDisplay>();
  } else {
    display = std::make_unique<X11Display>();
  }
  const std::string error = display->Open(options);
  if (!error.empty()) {
    Say(error);
    return 1;
  }
  display->SetColours(colours);
  // An overlay that holds the keyboard and hangs would lock the user out:
  // on Wayland, a frame loop that has not come round for 5 s ends the
  // program.
  Watchdog watchdog;
  if (wayland) watchdog.Start(5000, "the frame loop has not run for 5 s");

  HackScenes scenes;
  Host host{{}, *display, scenes, options, FpsMeter{}, {}, {}};
  // Crisp at any DPI: each scene at 1/k of its output's pixels, k the
  // output's whole-pixel scale or the one chosen.
  host.FollowOutputs();
  if (host.failed) return 1;
  FramePacer pacer;
  pacer.Start(host, kFramePeriodMs, 0, 0);
  // The first frame shows before the soundfont is read.
  pacer.Idle(host);

  Music music(options, wayland);
  // Reading the soundfont may take long on a busy machine: the watchdog
  // gives it a minute.
  watchdog.Beat(60000);
  if (!g_stop) music.Update(display->Resting());
  watchdog.Beat();

  bool resting = false;
  // A resident saver's showing also ends when the session's idle source
  // tells of input (which the saver's own surfaces may not get: a
  // full-screen window without the keyboard).
  while (!g_stop && !host.failed && display->HandleEvents() && (!idle || StillIdle(*idle))) {
    watchdog.Beat();
    const bool nowResting = display->Resting();
    // Back from rest: frames from now on, not the ones missed.
    if (resting && !nowResting) pacer.Start(host, kFramePeriodMs, 0, 0);
    resting = nowResting;
    if (resting) {
      // Nothing to draw: the loop comes round once a second.
      music.Update(true);
      display->Wait(1000);
      continue;
    }
    pacer.Idle(host);
    watchdog.Beat(60000);
    music.Update(false);
    watchdog.Beat();
  }
  watchdog.Stop();
  CheckSound(music.sound, &music.playing);
  // The window gone, input or the close button end the hack as a signal
  // does; an image that could not be made for a new size is a failure.
  if (!display->Failure().empty()) {
    Say(display->Failure());
    host.failed = true;
  }

  music.sound.Close();
  display.reset();
  return host.failed ? 1 : 0;
}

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
  if (options.autostart != HackAutostartChange::None) return ChangeAutostart(options);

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

  if (options.idleMs) {
    // Resident: the showings draw on Wayland, whatever else is set.
    options.display = HackDisplayChoice::Wayland;
    return RunIdle(options.idleMs, [&](IdleWatch& watch) { return Show(options, &watch); }, &g_stop);
  }
  return Show(options, nullptr);
}
