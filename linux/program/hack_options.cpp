/*
 * Turns the argument list and the window variable into a HackOptions, or into one line of error
 * text at the first argument that does not fit. The parser walks the arguments from left to right
 * and writes settings straight into the caller's struct, so those read before an error stay stored
 * and a repeated setting keeps its last value. Which window to use is only noted during the walk
 * and settled after it, so the order of those options does not matter. The helpers above the
 * parser check a whole text before its value is used.
 */
#include "hack_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "autostart.h"
#include "scene/display_layout.h"

namespace {

// The option's name without its one or two leading dashes; null when the
// argument is not an option.
const char* OptionName(const char* arg) {
  if (arg[0] != '-') return nullptr;
  // At most two dashes go: "-root" and "--root" both give "root", while "---root" gives "-root"
  // and a lone "-" gives an empty name, which both end as unknown options.
  return arg[1] == '-' ? arg + 2 : arg + 1;
}

bool WholeInt(const char* text, long* out) {
  // strtol would read an empty text as 0 and leave end on the terminator, which the test below
  // accepts.
  if (!*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would refuse a
  // good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end) return false;
  *out = v;
  return true;
}

// Minutes as "M", "M.F" or ".F" (decimal digits) to whole milliseconds,
// within the range -idle takes.
bool IdleMinutes(const char* text, uint32_t* ms) {
  // place is the weight of the latest decimal: "1.25" gives whole 1, then 2 * 0.1 and 5 * 0.01, so
  // 1.25 minutes and 75000 ms.
  double whole = 0, fraction = 0, place = 1;
  bool digits = false, point = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '.' && !point) {
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      digits = true;
      if (point) {
        place /= 10;
        fraction += (*p - '0') * place;
      } else {
        whole = whole * 10 + (*p - '0');
        // Leaving at once keeps a long run of digits from growing the value; "1440" passes here
        // and "1441" does not.
        if (whole > kIdleMaxMinutes) return false;
      }
    } else {
      return false;
    }
  }
  const double minutes = whole + fraction;
  // A lone "." has no digits and is refused. The small tolerance keeps rounding in the decimal sum
  // from refusing "0.01", which becomes 600 ms, so an accepted time is never the 0 that means no
  // -idle.
  if (!digits || minutes < kIdleMinMinutes - 1e-9 || minutes > kIdleMaxMinutes) return false;
  *ms = static_cast<uint32_t>(minutes * 60000 + 0.5);
  return true;
}

}  // namespace

unsigned long ParseWindowId(const char* text) {
  if (!text) return 0;
  // Digits only, checked here: strtoul would take leading blanks, a sign
  // and an octal zero.
  int base = 10;
  // Only this prefix changes the base: "010" is 10 and "0x10" is 16. A bare "0x" leaves no digits
  // and is refused below.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (!*text) return 0;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else return 0;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Testing after each digit keeps v within 32 bits, so the next multiplication by 10 or 16
    // cannot overflow its 64.
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<unsigned long>(v);
}

std::string ParseHackOptions(int argc, const char* const* argv, const char* env,
                             HackOptions* o) {
  bool root = false, ownWindow = false, haveId = false;
  for (int i = 1; i < argc; ++i) {
    const char* name = OptionName(argv[i]);
    if (!name) return std::string("unexpected argument \"") + argv[i] + "\"";
    const std::string opt = name;
    // Options that take a value.
    auto value = [&](const char** out) -> bool {
      // Moving i past the value keeps the loop from reading it as an option. Whatever comes next
      // is taken, even with a dash: "-volume -5" fails on its range, not as an unknown option.
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    // Null again for each argument, so an error text can tell a missing value from a wrong one and
    // quote only the latter.
    const char* v = nullptr;
    // Options that take a whole number from lo to hi; when the value is
    // missing or not such a number, `range` says what it must be.
    std::string range;
    auto number = [&](int lo, int hi, int* out) -> bool {
      long n = 0;
      if (value(&v) && WholeInt(v, &n) && n >= lo && n <= hi) {
        *out = static_cast<int>(n);
        return true;
      }
      range = "-" + opt + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
              (v ? std::string(" (got \"") + v + "\")" : "");
      return false;
    };
    if (opt == "root") {
      root = true;
    } else if (opt == "window") {
      ownWindow = true;
      // Kept apart from the target, because OwnWindow is also what results when no window is
      // named.
      o->windowAsked = true;
    } else if (opt == "x11") {
      o->display = HackDisplayChoice::X11;
    } else if (opt == "wayland") {
      o->display = HackDisplayChoice::Wayland;
    } else if (opt == "toplevel") {
      o->toplevel = true;
    } else if (opt == "window-id") {
      if (!value(&v)) return "-window-id needs a window id";
      o->windowId = ParseWindowId(v);
      if (!o->windowId) return std::string("-window-id: \"") + v + "\" is not a window id";
      haveId = true;
    } else if (opt == "objects") {
      if (!number(kSceneItemsMin, kSceneItemsMax, &o->objects)) return range;
    } else if (opt == "scale") {
      if (!number(1, kMaxWholePixelScale, &o->scale)) return range;
    } else if (opt == "volume") {
      if (!number(0, kMaxVolume, &o->volume)) return range;
    } else if (opt == "soundfont") {
      if (!value(&v)) return "-soundfont needs a file name";
      o->soundFont = v;
    } else if (opt == "no-music") {
      o->music = false;
    } else if (opt == "music") {
      o->music = true;
    } else if (opt == "audio-file") {
      // An empty name is refused, since an empty audioFile means that no WAV file is wanted.
      if (!value(&v) || !*v) return "-audio-file needs a file name";
      o->audioFile = v;
    } else if (opt == "shm") {
      o->shm = true;
    } else if (opt == "no-shm") {
      o->shm = false;
    } else if (opt == "unpaced") {
      o->unpaced = true;
    } else if (opt == "fps") {
      o->fps = true;
    } else if (opt == "no-fps") {
      o->fps = false;
    } else if (opt == "dump-frame") {
      // Takes two values in turn, so "-dump-frame 3 a.ppm" moves i twice; the second call replaces
      // v with the file name.
      long n = 0;
      if (!value(&v) || !WholeInt(v, &n) || n < 1) return "-dump-frame needs a frame number from 1";
      o->dumpFrame = static_cast<int>(n);
      if (!value(&v) || !*v) return "-dump-frame needs a file name after the frame number";
      o->dumpFile = v;
    } else if (opt == "idle") {
      // Decimal minutes, read the same whatever the locale: digits, at
      // most one point, digits.
      if (!value(&v) || !IdleMinutes(v, &o->idleMs))
        return std::string("-idle must be a number of minutes from 0.01 to 1440") +
               (v ? std::string(" (got \"") + v + "\")" : "");
    } else if (opt == "install-xscreensaver") {
      o->listChange = HackListChange::Install;
    } else if (opt == "uninstall-xscreensaver") {
      o->listChange = HackListChange::Uninstall;
    } else if (opt == "install-autostart") {
      // The number is needed only for the check and then dropped; what is stored is the text as
      // typed.
      double minutes = 0;
      const std::string why = CheckAutostartMinutes(value(&v) ? v : nullptr, &minutes);
      if (!why.empty()) return why;
      o->autostart = HackAutostartChange::Install;
      o->autostartMinutes = v;
    } else if (opt == "uninstall-autostart") {
      o->autostart = HackAutostartChange::Uninstall;
    } else if (opt == "h" || opt == "help") {
      // Parsing goes on after this, so a bad argument later still returns its error.
      o->help = true;
    } else {
      return std::string("unknown option \"") + argv[i] + "\" (try -help)";
    }
  }
  // Tested after the loop, so a clash is found whichever option came first.
  if (o->idleMs && (haveId || ownWindow || root || o->display == HackDisplayChoice::X11 ||
                    o->listChange != HackListChange::None))
    return "-idle runs on a Wayland session's outputs: it takes no window, -x11 or list change";
  if (haveId) {
    o->target = HackTarget::WindowId;
  } else if (ownWindow) {
    // With -idle the variable is passed over, even a malformed one, and the target ends as
    // OwnWindow because -root was refused above. Otherwise it wins over -root: "0x1F" gives
    // WindowId with id 31. An empty variable counts as unset.
    o->target = HackTarget::OwnWindow;
  } else if (env && *env && !o->idleMs) {
    o->windowId = ParseWindowId(env);
    if (!o->windowId) return std::string("XSCREENSAVER_WINDOW: \"") + env + "\" is not a window id";
    o->target = HackTarget::WindowId;
  } else {
    o->target = root ? HackTarget::Root : HackTarget::OwnWindow;
  }
  return "";
}

// Adjacent literals join into one constant string, so the caller frees nothing. The ranges and
// defaults are typed into the text: a change to kMaxVolume or the other limits must be repeated
// here by hand.
const char* HackUsage() {
  return "usage: mipo-saver [options]\n"
         "  -root                draw into the root window\n"
         "  -window              draw into a window of its own (the default on X11)\n"
         "  -x11                 draw on the X display even where WAYLAND_DISPLAY is set\n"
         "  -wayland             draw on the Wayland display: an overlay on every output\n"
         "                       (the default when WAYLAND_DISPLAY is set and no X window\n"
         "                       is named)\n"
         "  -toplevel            on Wayland, full-screen windows instead of the overlay\n"
         "  -window-id ID        draw into the window ID (decimal, or hex after 0x)\n"
         "  -objects N           grapes the cat calls down, 10 to 50\n"
         "  -scale K             show each scene pixel as K x K screen pixels, 1 to 8\n"
         "                       (default: from the screen's DPI)\n"
         "  -no-music            play no music\n"
         "  -volume N            the music's volume, 0 (silent) to 100 (the default)\n"
         "  -soundfont FILE      General MIDI soundfont for the music\n"
         "  -audio-file FILE     write the music into a WAV file instead of the sound device\n"
         "  -no-shm              do not use the MIT-SHM extension\n"
         "  -fps                 show the frame rate and CPU load in the lower left corner\n"
         "  -dump-frame N FILE   save the window as a PPM picture after frame N; on\n"
         "                       Wayland each output's, as FILE with -OUTPUT before its\n"
         "                       extension\n"
         "  -unpaced             draw frames one after another without waiting (for tests)\n"
         "  -idle MINUTES        stay running on a Wayland session and show the saver each\n"
         "                       time the session has had no input for MINUTES (decimal)\n"
         "  -install-xscreensaver    add the hack to the list of hacks in ~/.xscreensaver\n"
         "  -uninstall-xscreensaver  take it out of that list again\n"
         "  -install-autostart MINUTES  start the saver at login (an entry in\n"
         "                       ~/.config/autostart) and now, to show after MINUTES\n"
         "                       without input\n"
         "  -uninstall-autostart stop it and remove that entry\n"
         "XSCREENSAVER_WINDOW names the window to draw into, as -window-id does.\n";
}
