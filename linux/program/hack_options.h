// The hack's command line, in xscreensaver's manner: options start with one
// or two dashes (xscreensaver itself passes "--root"). Portable: the caller
// hands in the arguments and the XSCREENSAVER_WINDOW variable.
#pragma once

#include <cstdint>
#include <string>

#include "scene/scene_constants.h"

constexpr int kMaxVolume = 100;
// -idle takes minutes from 0.01 (under a second, for tests) to a day.
constexpr double kIdleMinMinutes = 0.01;
constexpr double kIdleMaxMinutes = 1440;

// Where the picture goes.
enum class HackTarget {
  OwnWindow,  // a window of our own: -window, or nothing named
  Root,       // the root window: -root
  WindowId,   // a window named by -window-id or XSCREENSAVER_WINDOW
};

constexpr char kDefaultSoundFont[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// -install-xscreensaver / -uninstall-xscreensaver: edit the user's
// ~/.xscreensaver instead of running.
enum class HackListChange { None, Install, Uninstall };

// -install-autostart MINUTES / -uninstall-autostart: the login entry that
// starts the resident saver, instead of running.
enum class HackAutostartChange { None, Install, Uninstall };

// Which display shows the picture: chosen from the environment, or forced.
enum class HackDisplayChoice { Auto, X11, Wayland };

struct HackOptions {
  HackTarget target = HackTarget::OwnWindow;
  unsigned long windowId = 0;   // with HackTarget::WindowId
  bool windowAsked = false;     // -window was given (on Wayland: an ordinary window)
  HackDisplayChoice display = HackDisplayChoice::Auto;  // -x11, -wayland
  bool toplevel = false;        // -toplevel: on Wayland, full-screen windows, no overlay
  int objects = kSceneDefaultItems;
  int scale = 0;                // -scale: the whole-pixel scale; 0: from the screen's DPI
  bool music = true;
  int volume = 100;             // -volume: the music's loudness in per cent of its recording
  std::string soundFont = kDefaultSoundFont;
  std::string audioFile;        // non-empty: render the music into this WAV
  bool shm = true;              // use MIT-SHM when the server offers it
  bool fps = false;             // show the frame rate and CPU load in a corner
  bool unpaced = false;         // draw frames one after another, on a clock of their own
  int dumpFrame = 0;            // > 0: after presenting this frame, save each output
  std::string dumpFile;
  bool help = false;
  uint32_t idleMs = 0;          // -idle: resident, showing after this long without input; 0: show now
  HackListChange listChange = HackListChange::None;
  HackAutostartChange autostart = HackAutostartChange::None;
  std::string autostartMinutes;  // -install-autostart: checked, as given
};

// Fills options from argv[1..argc-1]. env is the value of
// XSCREENSAVER_WINDOW, or null. Returns "" or a one-line error.
//
// The window: -window-id wins, then -window; otherwise the environment
// variable names the window (xscreensaver's "virtual root", with or
// without -root); otherwise -root; otherwise a window of our own.
std::string ParseHackOptions(int argc, const char* const* argv, const char* env,
                             HackOptions* options);

// A window id as X prints it: decimal digits (a leading 0 is no octal
// prefix), or hexadecimal digits after 0x or 0X; no blanks, no sign. 0 when
// the text is not such a number above 0 that fits 32 bits.
unsigned long ParseWindowId(const char* text);

// The usage text, several lines.
const char* HackUsage();
