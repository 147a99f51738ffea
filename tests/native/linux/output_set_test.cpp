// The Wayland outputs as the saver follows them, from recorded event
// sequences in the orders compositors send them (and some odd ones), with
// the scenes the frame loop keeps for them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hack_scenes.h"
#include "output_set.h"

namespace {

// Applies events written one per line: "add ID", "remove ID", "scale ID K",
// "name ID TEXT", "done ID", "frac ID N120", "conf ID W H", "power ID
// on|off", "close ID".
void Apply(OutputSet& set, const std::string& events) {
  std::istringstream lines(events);
  std::string line;
  while (std::getline(lines, line, ';')) {
    std::istringstream in(line);
    std::string what, text;
    uint32_t id = 0;
    in >> what >> id;
    int a = 0, b = 0;
    if (what == "add") set.Add(id);
    else if (what == "remove") set.Remove(id);
    else if (what == "scale" && in >> a) set.SetScale(id, a);
    else if (what == "name" && in >> text) set.SetName(id, text);
    else if (what == "done") set.Done(id);
    else if (what == "frac" && in >> a) set.SetFractionalScale(id, static_cast<uint32_t>(a));
    else if (what == "conf" && in >> a >> b) set.Configure(id, a, b);
    else if (what == "power" && in >> text) set.SetPower(id, text == "on");
    else if (what == "close") set.Close(id);
    else ADD_FAILURE() << "bad event \"" << line << "\"";
  }
}

// The outputs with scenes after one frame loop turn: each drawn-on output
// (on) draws a frame of its scene. "ID NAME WxH kK on|off fFRAMES" each,
// and "rest" while every output is off.
std::string Turn(OutputSet& set, HackScenes& scenes) {
  std::vector<HackOutput> shown;
  set.Shown(&shown);
  HackOutput failed;
  EXPECT_TRUE(scenes.Follow(shown, 0, 20, &failed));
  std::ostringstream out;
  for (const HackOutput& o : shown) {
    HackScenes::Scene* s = scenes.Find(o.id);
    if (!s) {
      out << o.id << " no scene; ";
      continue;
    }
    // The rule of the frame loop: nothing drawn while every output is off.
    if (o.on && !set.Resting()) {
      s->picture.Frame();
      ++s->frames;
    }
    out << o.id << " " << (o.name.empty() ? "-" : o.name) << " " << s->picture.Width() << "x"
        << s->picture.Height() << " k" << s->scale << " " << (o.on ? "on" : "off") << " f" << s->frames << "; ";
  }
  if (set.Resting()) out << "rest";
  EXPECT_EQ(scenes.Count(), static_cast<int>(shown.size()));
  return out.str();
}

struct Step {
  const char* events;
  const char* after;
};
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class OutputSequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(OutputSequences, ScenesFollowTheOutputs) {
  OutputSet set;
  HackScenes scenes;
  int n = 0;
  for (const Step& step : GetParam().steps) {
    Apply(set, step.events);
    EXPECT_EQ(Turn(set, scenes), step.after) << "after step " << ++n << ": " << step.events;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, OutputSequences,
    ::testing::Values(
        // sway's order: the global, its scale and name, done; the surface's
        // configure last. Nothing shows before both are known.
        Sequence{"TwoOutputsStartingUp",
                 {{"add 1;add 2;scale 1 1;name 1 HEADLESS-1", ""},
                  {"scale 2 2;name 2 HEADLESS-2;done 2;done 1", ""},
                  {"conf 2 400 300", "2 HEADLESS-2 800x600 k2 on f1; "},
                  {"conf 1 1024 768",
                   "1 HEADLESS-1 1024x768 k1 on f1; 2 HEADLESS-2 800x600 k2 on f2; "}}},
        // The surface sized before its output's first done: its scale comes
        // with done, and the scene with it.
        Sequence{"ConfigureBeforeDone",
                 {{"add 7;conf 7 640 480;scale 7 3", ""},
                  {"done 7", "7 - 1920x1440 k3 on f1; "}}},
        // A new scale waits for done; then that scene alone starts again,
        // the other keeps its frames.
        Sequence{"Rescaled",
                 {{"add 1;add 2;done 1;done 2;conf 1 1024 768;conf 2 800 600",
                   "1 - 1024x768 k1 on f1; 2 - 800x600 k1 on f1; "},
                  {"scale 2 2", "1 - 1024x768 k1 on f2; 2 - 800x600 k1 on f2; "},
                  {"done 2;conf 2 400 300", "1 - 1024x768 k1 on f3; 2 - 800x600 k2 on f1; "},
                  // Half-way: done with the new scale before the new size.
                  {"scale 1 2;done 1", "1 - 2048x1536 k2 on f1; 2 - 800x600 k2 on f2; "},
                  {"conf 1 512 384", "1 - 1024x768 k2 on f1; 2 - 800x600 k2 on f3; "}}},
        // Powered off one by one: its scene stands still; all off, nothing
        // is drawn; one back on goes on where it stopped.
        Sequence{"PoweredOffAndOn",
                 {{"add 1;add 2;done 1;done 2;conf 1 1024 768;conf 2 800 600",
                   "1 - 1024x768 k1 on f1; 2 - 800x600 k1 on f1; "},
                  {"power 1 off", "1 - 1024x768 k1 off f1; 2 - 800x600 k1 on f2; "},
                  {"power 2 off", "1 - 1024x768 k1 off f1; 2 - 800x600 k1 off f2; rest"},
                  {"power 2 off", "1 - 1024x768 k1 off f1; 2 - 800x600 k1 off f2; rest"},
                  {"power 1 on", "1 - 1024x768 k1 on f2; 2 - 800x600 k1 off f2; "},
                  {"power 2 on", "1 - 1024x768 k1 on f3; 2 - 800x600 k1 on f3; "}}},
        // Power off reported before the output's surface is sized, and an
        // output that comes while the others rest.
        Sequence{"OffBeforeItShows",
                 {{"add 1;power 1 off;done 1", "rest"},
                  {"conf 1 800 600", "1 - 800x600 k1 off f0; rest"},
                  {"add 2;done 2;conf 2 640 480", "1 - 800x600 k1 off f0; 2 - 640x480 k1 on f1; "}}},
        // Removed: its scene goes, the other keeps its own; events for an
        // output that is gone (or never came) change nothing.
        Sequence{"RemovedAndUnknown",
                 {{"add 1;add 2;done 1;done 2;conf 1 1024 768;conf 2 800 600",
                   "1 - 1024x768 k1 on f1; 2 - 800x600 k1 on f1; "},
                  {"remove 1", "2 - 800x600 k1 on f2; "},
                  {"conf 1 10 10;scale 1 2;done 1;power 1 off;close 1;remove 9",
                   "2 - 800x600 k1 on f3; "},
                  // Added again under the same id: a new scene.
                  {"add 1;done 1;conf 1 320 200", "2 - 800x600 k1 on f4; 1 - 320x200 k1 on f1; "},
                  {"remove 2;remove 1", ""}}},
        // The compositor closed a surface: that output's scene goes.
        Sequence{"Closed",
                 {{"add 1;add 2;done 1;done 2;conf 1 640 480;conf 2 640 480",
                   "1 - 640x480 k1 on f1; 2 - 640x480 k1 on f1; "},
                  {"close 2", "1 - 640x480 k1 on f2; "}}},
        // A fractional scale draws at device pixels, k by the web page's
        // rule: 1.5 gives 1, 1.75 gives 2.
        Sequence{"Fractional",
                 {{"add 1;done 1;frac 1 180;conf 1 800 600", "1 - 1200x900 k1 on f1; "},
                  {"frac 1 210", "1 - 1400x1050 k2 on f1; "}}}),
    [](const ::testing::TestParamInfo<Sequence>& i) { return std::string(i.param.name); });

TEST(OutputSet, EveryClosedEndsOnlyWhenThereWereSurfaces) {
  OutputSet set;
  EXPECT_FALSE(set.AllClosed());
  EXPECT_FALSE(set.Resting());
  Apply(set, "add 1;add 2;close 1");
  EXPECT_FALSE(set.AllClosed());
  Apply(set, "close 2");
  EXPECT_TRUE(set.AllClosed());
}

// k = floor((96 s + 24) / 96) for s = n / 120, never below 1 nor above 8;
// the device size rounds half up.
TEST(OutputSet, FractionalScaleArithmetic) {
  const struct {
    uint32_t scale120;
    int k;
  } ks[] = {{0, 1}, {120, 1}, {150, 1}, {180, 1}, {209, 1}, {210, 2}, {240, 2},
            {329, 2}, {330, 3}, {450, 4}, {960, 8}, {2000, 8}};
  for (const auto& c : ks) EXPECT_EQ(FractionalWholeScale(c.scale120), c.k) << c.scale120;
  EXPECT_EQ(FractionalDeviceSize(1366, 150), 1708);  // 1707.5 rounds up
  EXPECT_EQ(FractionalDeviceSize(1024, 180), 1536);
  EXPECT_EQ(FractionalDeviceSize(801, 210), 1402);   // 1401.75
}

}  // namespace
