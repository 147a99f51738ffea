/*
 * Checks how the hack's command line and the window named in the environment become a HackOptions,
 * and what is then derived from it: the display to run on and the file a dumped frame goes to.
 * Most option tests go through Parse, which builds the argument list, and compare either the
 * resulting fields or the exact error text. One test reads the xscreensaver settings file at
 * MIPO_HACK_XML and feeds the commands it describes to the same parser, so that the dialog and the
 * hack cannot drift apart. The rest covers reading window ids and working out the DPI. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hack_display.h"
#include "hack_options.h"

namespace {

// An argument list without the program name, the window named in the environment (null when
// unset), and the target expected. The id counts only where the target is WindowId.
struct Case {
  std::vector<const char*> args;
  const char* env;
  HackTarget target;
  unsigned long id;
};

// Takes the arguments by value so that it can put a program name in front, where argv has it. The
// array has no null after its last entry, so the parser must go by the count. The error is
// overwritten on each call, which lets a test use one string for several parses.
HackOptions Parse(std::vector<const char*> args, const char* env, std::string* error) {
  args.insert(args.begin(), "mipo-saver");
  HackOptions o;
  *error = ParseHackOptions(static_cast<int>(args.size()), args.data(), env, &o);
  return o;
}

TEST(HackOptions, WhichWindow) {
  // The rows fix who wins when several name a window: -window-id beats the environment, the
  // environment beats -root, and -window keeps the hack in its own window even when the
  // environment names another. The decimal 4194312 is the same id as 0x400008.
  const Case cases[] = {
      {{}, nullptr, HackTarget::OwnWindow, 0},
      {{"-window"}, "0x400008", HackTarget::OwnWindow, 0},
      {{"-root"}, nullptr, HackTarget::Root, 0},
      {{"--root"}, "0x400008", HackTarget::WindowId, 0x400008},  // as xscreensaver starts it
      {{}, "4194312", HackTarget::WindowId, 4194312},
      {{"-window-id", "0x2a"}, "0x400008", HackTarget::WindowId, 0x2a},
      {{"-root", "-window-id", "77"}, nullptr, HackTarget::WindowId, 77},
      {{"-root"}, "", HackTarget::Root, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    HackOptions o = Parse(c.args, c.env, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.target, c.target) << (c.args.empty() ? "" : c.args[0]) << " " << (c.env ? c.env : "");
    // Other targets have no window to name, so their id is left unchecked.
    if (c.target == HackTarget::WindowId) {
      EXPECT_EQ(o.windowId, c.id);
    }
  }
}

TEST(HackOptions, Values) {
  std::string error;
  // Options with one dash and with two, flags and options with values are mixed on purpose: an
  // option that took one argument too many or too few would spoil those after it. -dump-frame is
  // the one that takes two, the frame number and then the file.
  HackOptions o = Parse({"--objects", "10", "-no-music", "-soundfont", "/x.sf2", "-audio-file",
                         "a.wav", "-no-shm", "-dump-frame", "7", "f.ppm", "-scale", "3", "--fps",
                         "-unpaced", "-volume", "0"},
                        nullptr, &error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(o.fps);
  EXPECT_TRUE(o.unpaced);
  EXPECT_EQ(o.objects, 10);
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.volume, 0);
  EXPECT_FALSE(o.music);
  EXPECT_EQ(o.soundFont, "/x.sf2");
  EXPECT_EQ(o.audioFile, "a.wav");
  EXPECT_FALSE(o.shm);
  EXPECT_EQ(o.dumpFrame, 7);
  EXPECT_EQ(o.dumpFile, "f.ppm");
  // The upper ends of both ranges are accepted; the lower ends, 10 and 0, were in the call above.
  // Each parse starts from a new HackOptions, so nothing set earlier carries over.
  o = Parse({"-objects", "50", "--volume", "100"}, nullptr, &error);
  EXPECT_EQ(o.objects, 50);
  EXPECT_EQ(o.volume, 100);
  o = Parse({"-volume", "37"}, nullptr, &error);
  EXPECT_EQ(o.volume, 37);
  // The defaults: the Windows saver's item count, music with Debian's
  // General MIDI soundfont.
  o = Parse({}, nullptr, &error);
  EXPECT_EQ(o.objects, 31);
  EXPECT_EQ(o.scale, 0);  // from the screen's DPI
  EXPECT_FALSE(o.fps);
  EXPECT_TRUE(o.music);
  EXPECT_EQ(o.volume, 100);  // the recording as it is
  EXPECT_EQ(o.soundFont, "/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

TEST(HackOptions, Errors) {
  // Messages are compared whole, so a changed wording must be changed here too. They name the
  // option with one dash even when it was typed with two, as for --volume, and add the "got" part
  // only when a value was there to quote. The clash of -idle with a window, -x11 or a list change
  // is found in either order.
  const struct {
    std::vector<const char*> args;
    const char* env;
    const char* error;
  } cases[] = {
      {{"-objects", "9"}, nullptr, "-objects must be a number from 10 to 50 (got \"9\")"},
      {{"-objects", "51"}, nullptr, "-objects must be a number from 10 to 50 (got \"51\")"},
      {{"-objects", "20x"}, nullptr, "-objects must be a number from 10 to 50 (got \"20x\")"},
      {{"-objects"}, nullptr, "-objects must be a number from 10 to 50"},
      {{"-scale", "0"}, nullptr, "-scale must be a number from 1 to 8 (got \"0\")"},
      {{"-scale", "9"}, nullptr, "-scale must be a number from 1 to 8 (got \"9\")"},
      {{"-scale", "2.5"}, nullptr, "-scale must be a number from 1 to 8 (got \"2.5\")"},
      {{"-scale"}, nullptr, "-scale must be a number from 1 to 8"},
      {{"-volume", "101"}, nullptr, "-volume must be a number from 0 to 100 (got \"101\")"},
      {{"-volume", "-1"}, nullptr, "-volume must be a number from 0 to 100 (got \"-1\")"},
      {{"-volume", "50%"}, nullptr, "-volume must be a number from 0 to 100 (got \"50%\")"},
      {{"-volume", ""}, nullptr, "-volume must be a number from 0 to 100 (got \"\")"},
      {{"--volume", "loud"}, nullptr, "-volume must be a number from 0 to 100 (got \"loud\")"},
      {{"-volume"}, nullptr, "-volume must be a number from 0 to 100"},
      {{"-window-id", "0"}, nullptr, "-window-id: \"0\" is not a window id"},
      {{"-window-id", "-5"}, nullptr, "-window-id: \"-5\" is not a window id"},
      {{"-window-id", "0x100000000"}, nullptr, "-window-id: \"0x100000000\" is not a window id"},
      {{"-window-id"}, nullptr, "-window-id needs a window id"},
      {{}, "garbage", "XSCREENSAVER_WINDOW: \"garbage\" is not a window id"},
      {{"-dump-frame", "0", "x"}, nullptr, "-dump-frame needs a frame number from 1"},
      {{"-dump-frame", "3"}, nullptr, "-dump-frame needs a file name after the frame number"},
      {{"-audio-file"}, nullptr, "-audio-file needs a file name"},
      {{"-bogus"}, nullptr, "unknown option \"-bogus\" (try -help)"},
      {{"root"}, nullptr, "unexpected argument \"root\""},
      {{"-idle", "0"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"0\")"},
      {{"-idle", "0.001"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"0.001\")"},
      {{"-idle", "1441"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"1441\")"},
      {{"-idle", "-5"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"-5\")"},
      {{"-idle", "1e3"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"1e3\")"},
      {{"-idle", "1,5"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"1,5\")"},
      {{"-idle", "."}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \".\")"},
      {{"-idle", "1.2.3"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440 (got \"1.2.3\")"},
      {{"-idle", "99999999999999999999"}, nullptr,
       "-idle must be a number of minutes from 0.01 to 1440 (got \"99999999999999999999\")"},
      {{"-idle"}, nullptr, "-idle must be a number of minutes from 0.01 to 1440"},
      {{"-idle", "5", "-root"}, nullptr,
       "-idle runs on a Wayland session's outputs: it takes no window, -x11 or list change"},
      {{"-window", "-idle", "5"}, nullptr,
       "-idle runs on a Wayland session's outputs: it takes no window, -x11 or list change"},
      {{"-idle", "5", "-x11"}, nullptr,
       "-idle runs on a Wayland session's outputs: it takes no window, -x11 or list change"},
      {{"-idle", "5", "-install-xscreensaver"}, nullptr,
       "-idle runs on a Wayland session's outputs: it takes no window, -x11 or list change"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The returned options are dropped: what they hold after an error is not promised here.
    Parse(c.args, c.env, &error);
    EXPECT_EQ(error, c.error);
  }
}

// -idle's minutes, decimal whatever the locale, to whole milliseconds.
TEST(HackOptions, IdleMinutes) {
  // A minute is 60000 ms, so 0.05 gives 3000 and the smallest value, 0.01, gives 600. The largest,
  // 1440, gives 86400000, which fits 32 bits with room to spare. A digit may be missing on one
  // side of the point, and leading zeros change nothing.
  const struct {
    const char* text;
    uint32_t ms;
  } cases[] = {{"0.05", 3000}, {"10", 600000}, {".5", 30000}, {"2.", 120000}, {"0.01", 600},
               {"1440", 86400000}, {"007", 420000}};
  for (const auto& c : cases) {
    std::string error;
    const HackOptions o = Parse({"-idle", c.text}, "0x400008", &error);
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(o.idleMs, c.ms) << c.text;
    // A resident saver draws on Wayland, whatever window xscreensaver names.
    EXPECT_EQ(o.target, HackTarget::OwnWindow) << c.text;
  }
  std::string error;
  // Without -idle the time stays 0, a value no accepted -idle can give, so 0 can stand for "not
  // resident".
  EXPECT_EQ(Parse({}, nullptr, &error).idleMs, 0u);
}

// 0 is the answer for anything that is not an id, so the text "0" is refused as well. Ids go up to
// 32 bits: 0xFFFFFFFF is the last one accepted.
TEST(HackOptions, WindowIds) {
  EXPECT_EQ(ParseWindowId("0x400008"), 0x400008u);
  EXPECT_EQ(ParseWindowId("0X1F"), 0x1Fu);
  EXPECT_EQ(ParseWindowId("123"), 123u);
  EXPECT_EQ(ParseWindowId("0xFFFFFFFF"), 0xFFFFFFFFu);
  // Decimal unless it starts with 0x: a leading zero is no octal prefix.
  EXPECT_EQ(ParseWindowId("010"), 10u);
  EXPECT_EQ(ParseWindowId("0010"), 10u);
  EXPECT_EQ(ParseWindowId("4294967295"), 0xFFFFFFFFu);
  // Many of these would pass a plain strtoul, which skips leading blanks, takes a sign and stops
  // at the first odd character. With 64-bit longs it turns "-18446744073709551615" into 1, which
  // looks like a good id. "18446744073709551617" is 2^64 + 1 and would also end up as 1 if the
  // overflow went unnoticed.
  for (const char* bad : {"", "0", "0x", "12 ", "+3", "-3", "0x100000000", "abc", " 16", "\t16",
                          "16\n", " -18446744073709551615", "-18446744073709551615",
                          "18446744073709551617", "4294967296", "0x-1", "0x 1", "0x+1", "0xg",
                          "00x1", "1e3", "0b1"})
    EXPECT_EQ(ParseWindowId(bad), 0u) << '"' << bad << '"';
  EXPECT_EQ(ParseWindowId(nullptr), 0u);
}

}  // namespace

namespace {

// The value of attribute `name` in the first element of the settings file
// that has it, after `from`.
std::string Attribute(const std::string& xml, const std::string& name, size_t from = 0) {
  // The space in front and the =" behind make the name match whole: asking for "arg" finds neither
  // arg-set nor arg-unset, and "label" does not find _label.
  const std::string key = " " + name + "=\"";
  size_t at = xml.find(key, from);
  if (at == std::string::npos) return "";
  at += key.size();
  return xml.substr(at, xml.find('"', at) - at);
}

// What xscreensaver makes of the settings file: its command, each slider at
// either end and at its default, the music box unticked and the frame-rate
// box ticked, all accepted by the hack.
TEST(HackSettingsFile, EveryCommandItBuildsIsAccepted) {
  std::ifstream in(MIPO_HACK_XML);
  // Stream buffer iterators keep blanks and line ends, which the searches below depend on;
  // istream_iterator<char> would skip them.
  const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Also stops the test when the file could not be read, as the text is then empty.
  ASSERT_NE(xml.find("<screensaver name=\"mipo-saver\""), std::string::npos);
  const std::string command = Attribute(xml, "arg", xml.find("<command"));
  const size_t music = xml.find("<boolean id=\"music\"");
  ASSERT_NE(music, std::string::npos);
  // The search starts at the music box's own element, as other boxes may have an arg-unset too.
  const std::string noMusic = Attribute(xml, "arg-unset", music);
  const size_t fps = xml.find("<boolean id=\"showfps\"");
  ASSERT_NE(fps, std::string::npos);
  EXPECT_EQ(Attribute(xml, "_label", fps), "Show frame rate");
  const std::string showFps = Attribute(xml, "arg-set", fps);
  // The pointer to member lets one loop read the matching field, both from a default HackOptions
  // and from a parsed one.
  const struct {
    const char* id;
    const char *low, *high;
    int HackOptions::*field;
  } sliders[] = {
      {"objects", "10", "50", &HackOptions::objects},
      {"volume", "0", "100", &HackOptions::volume},
  };
  for (const auto& s : sliders) {
    const size_t slider = xml.find(std::string("<number id=\"") + s.id + "\"");
    ASSERT_NE(slider, std::string::npos) << s.id;
    EXPECT_EQ(Attribute(xml, "type", slider), "slider");
    EXPECT_EQ(Attribute(xml, "low", slider), s.low);
    EXPECT_EQ(Attribute(xml, "high", slider), s.high);
    // The dialog's default is the hack's own.
    EXPECT_EQ(Attribute(xml, "default", slider), std::to_string(HackOptions{}.*s.field)) << s.id;
    const std::string arg = Attribute(xml, "arg", slider);
    for (const char* key : {"low", "high", "default"}) {
      std::string filled = arg;
      ASSERT_NE(filled.find('%'), std::string::npos) << s.id;
      // The value takes the place of the percent sign, and the result is cut at its first space:
      // "-objects %" with a low of 10 becomes "-objects 10", then the option "-objects" and the
      // value "10".
      filled.replace(filled.find('%'), 1, Attribute(xml, key, slider));
      const std::string option = filled.substr(0, filled.find(' '));
      const std::string value = filled.substr(filled.find(' ') + 1);
      // These are bare pointers into the strings above, which must outlive the parse. The program
      // name is put in here, as this test calls the parser without Parse.
      std::vector<const char*> args{"mipo-saver", command.c_str(), option.c_str(), value.c_str(),
                                    noMusic.c_str(), showFps.c_str()};
      HackOptions o;
      EXPECT_EQ(ParseHackOptions(static_cast<int>(args.size()), args.data(), nullptr, &o), "");
      // Compared as text, so the settings file must write its numbers plainly, without leading
      // zeros or a sign.
      EXPECT_EQ(std::to_string(o.*s.field), Attribute(xml, key, slider)) << s.id << " " << key;
      // No window is passed from the environment, so the root window can only come from the
      // command in the settings file.
      EXPECT_EQ(o.target, HackTarget::Root);
      EXPECT_FALSE(o.music);
      EXPECT_TRUE(o.fps);
    }
  }
}

}  // namespace

#include "hack_dpi.h"

namespace {

TEST(HackDpi, FromTheXftDpiResource) {
  // 0 means that no usable DPI was found. The name must begin its line, and the number must be
  // positive, within range and followed by nothing else; fractions are rounded, so 143.6 gives
  // 144.
  const struct {
    const char* resources;
    int dpi;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size:\t24\nXft.dpi:\t288\nXft.hinting:\t1\n", 288},
      {"Xft.dpi: 96.0\n", 96},
      {"Xft.dpi:\t143.6", 144},  // no final newline
      {"Xft.antialias:\t1\n", 0},
      {"Xft.dpi:\t\n", 0},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpi:\t192x\n", 0},
      {"Xft.dpi:\t-96\n", 0},
      {"Xft.dpi:\t0\n", 0},
      {"Xft.dpi:\t1e300\n", 0},
      {"*Xft.dpi:\t192\n", 0},  // another resource's name
      {"", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "(none)");
}

// Pixels and millimetres along one side, at 25.4 mm to the inch: 508 mm are 20 inches, so 1920
// pixels give 96. For 1024 pixels on 90 mm the result is about 288.996, and 289 shows that it is
// rounded, not cut off. A size that is zero or negative gives 0.
TEST(HackDpi, FromAMonitorsPhysicalSize) {
  EXPECT_EQ(DpiFromSize(1920, 508), 96);
  EXPECT_EQ(DpiFromSize(3840, 508), 192);
  EXPECT_EQ(DpiFromSize(1024, 90), 289);
  EXPECT_EQ(DpiFromSize(1024, 0), 0);  // size unknown
  EXPECT_EQ(DpiFromSize(0, 300), 0);
  EXPECT_EQ(DpiFromSize(1024, -5), 0);
}

}  // namespace

namespace {

// Which display runs: forced by -x11 or -wayland, else X11 whenever an X
// window is named, else Wayland where the session has one.
TEST(HackOptions, WhichDisplay) {
  struct DisplayCase {
    std::vector<const char*> args;
    const char* xscreensaverWindow;
    const char* waylandDisplay;
    HackDisplayKind kind;
  };
  // -wayland wins even over -root and without a Wayland display in the environment. -window names
  // no X window, so it leaves the choice to the session, while a window from the environment leads
  // to X11 as -window-id does.
  const DisplayCase cases[] = {
      {{}, nullptr, "wayland-1", HackDisplayKind::Wayland},
      {{}, nullptr, nullptr, HackDisplayKind::X11},
      {{}, nullptr, "", HackDisplayKind::X11},
      {{"-window"}, nullptr, "wayland-1", HackDisplayKind::Wayland},
      {{"-root"}, nullptr, "wayland-1", HackDisplayKind::X11},
      {{"-window-id", "0x2a"}, nullptr, "wayland-1", HackDisplayKind::X11},
      {{}, "0x400008", "wayland-1", HackDisplayKind::X11},
      {{"-x11"}, nullptr, "wayland-1", HackDisplayKind::X11},
      {{"-wayland"}, nullptr, nullptr, HackDisplayKind::Wayland},
      {{"-wayland", "-root"}, nullptr, nullptr, HackDisplayKind::Wayland},
  };
  for (const DisplayCase& c : cases) {
    std::string error;
    const HackOptions o = Parse(c.args, c.xscreensaverWindow, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(ChooseDisplay(o, c.waylandDisplay), c.kind)
        << (c.args.empty() ? "" : c.args[0]) << " " << (c.waylandDisplay ? c.waylandDisplay : "(none)");
  }
  std::string error;
  EXPECT_TRUE(Parse({"-toplevel"}, nullptr, &error).toplevel);
  // The target is OwnWindow with -window and without it, so only this flag tells a window that was
  // asked for from the default.
  EXPECT_TRUE(Parse({"-window"}, nullptr, &error).windowAsked);
  EXPECT_FALSE(Parse({}, nullptr, &error).windowAsked);
}

// -dump-frame on several outputs: one file each, named for its output.
TEST(HackOptions, FramePathPerOutput) {
  // The output's name goes before the last dot of the file name, so out.x.ppm becomes
  // out.x-eDP-1.ppm. A dot in a folder's name does not count, nor does one that begins the file
  // name; in both cases the output's name goes at the end.
  const struct {
    const char* file;
    const char* output;
    const char* path;
  } cases[] = {
      {"frame.ppm", "", "frame.ppm"},
      {"frame.ppm", "HEADLESS-1", "frame-HEADLESS-1.ppm"},
      {"/tmp/a.b/frame", "DP-2", "/tmp/a.b/frame-DP-2"},
      {"/tmp/shots/.ppm", "DP-2", "/tmp/shots/.ppm-DP-2"},
      {"out.x.ppm", "eDP-1", "out.x-eDP-1.ppm"},
  };
  for (const auto& c : cases) EXPECT_EQ(FramePath(c.file, c.output), c.path) << c.file << " " << c.output;
}

}  // namespace
