// How the hack starts and ends: signals, its own window's key and close
// button, and the one-line errors of bad arguments and displays.
#include <algorithm>
#include <cstdio>

#include "hack_harness.h"
#include "x_client.h"

namespace hack {
namespace {

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class HackProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Ready());
    ASSERT_TRUE(client_.Ok());
  }
  // Until the hack's first frame is on the root window (the left corner's
  // colours over black, whatever the server showed before): its signal
  // handlers are in place from then on, and the music starts right after
  // that frame.
  bool WaitFirstFrame(int ms) {
    return WaitFor(ms, [&] {
      const Rgb shot = client_.Screenshot();
      return BlackShare(shot, 0, 0, 120, 120) < 0.9 && BlackShare(shot, 0, 250, 250, 500) > 0.99;
    });
  }
  Xvfb x_{"800x600x24"};
  XClient client_{x_.Name()};
};

struct Ending {
  const char* name;
  int signal;
  bool music;  // playing into a WAV file (no sound device here)
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class EndingSignal : public HackProcess, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingSignal, EndsWithinASecondWithZero) {
  const std::string wav = x_.Dir() + "/end.wav";
  auto hack = GetParam().music ? StartHack(x_, {"-root", "-audio-file", wav})
                               : StartHack(x_, {"-root", "-no-music"});
  ASSERT_TRUE(WaitFirstFrame(30000)) << hack->Stderr();
  // With music, until it plays: the file has more than its header.
  if (GetParam().music) {
    ASSERT_TRUE(WaitFor(30000, [&] { return ReadFile(wav).size() > 44; }));
  }
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  const auto sent = Clock::now();
  hack->Signal(GetParam().signal);
  ASSERT_TRUE(hack->Wait(3000));
  // xscreensaver waits for a hack it ended: it must be gone within a second.
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
  EXPECT_EQ(hack->Status(), 0);
  EXPECT_EQ(hack->Stderr(), "");
  if (GetParam().music) {
    // The sound stopped with a finished file: its header counts its bytes.
    const std::string bytes = ReadFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    const uint32_t data = static_cast<uint8_t>(bytes[40]) | static_cast<uint8_t>(bytes[41]) << 8 |
                          static_cast<uint8_t>(bytes[42]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[43])) << 24;
    EXPECT_EQ(data, bytes.size() - 44);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(Ending{"Term", SIGTERM, false},
                                           Ending{"Int", SIGINT, false},
                                           Ending{"TermWithMusic", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<Ending>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(HackProcess, SignalWhileTheMusicStartsStillEndsCleanly) {
  auto hack = StartHack(x_, {"-root", "-audio-file", x_.Dir() + "/early.wav"});
  ASSERT_TRUE(WaitFirstFrame(30000)) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(3000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

struct BadStart {
  const char* name;
  std::vector<std::string> args;
  const char* says;  // part of the one line
};
void PrintTo(const BadStart& b, std::ostream* os) { *os << b.name; }

class BadArguments : public HackProcess, public ::testing::WithParamInterface<BadStart> {};

TEST_P(BadArguments, OneLineAndNonZero) {
  auto hack = StartHack(x_, GetParam().args);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_NE(hack->Status(), 0);
  const std::string err = hack->Stderr();
  EXPECT_EQ(Lines(err), 1u) << err;
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    ::testing::Values(BadStart{"Objects5", {"-objects", "5"}, "from 10 to 50"},
                      BadStart{"Objects60", {"--objects", "60"}, "from 10 to 50"},
                      BadStart{"ObjectsNotANumber", {"-objects", "many"}, "from 10 to 50"},
                      BadStart{"WindowIdNotANumber", {"-window-id", "window"}, "not a window id"},
                      BadStart{"UnknownOption", {"-fullscreen"}, "unknown option"}),
    [](const ::testing::TestParamInfo<BadStart>& i) { return std::string(i.param.name); });

TEST_F(HackProcess, WindowIdThatIsNotAWindow) {
  // An id that was a window a moment ago.
  const unsigned long gone = client_.CreateWindow(100, 100);
  client_.Destroy(gone);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", gone);
  for (const auto& env : {std::vector<std::string>{}, {std::string("XSCREENSAVER_WINDOW=") + id}}) {
    auto hack = env.empty() ? StartHack(x_, {"-window-id", id, "-no-music"})
                            : StartHack(x_, {"-root", "-no-music"}, env);
    ASSERT_TRUE(hack->Wait(5000));
    EXPECT_NE(hack->Status(), 0);
    EXPECT_EQ(hack->Stderr(), std::string("mipo-saver: ") + id + " is not a window\n");
  }
}

TEST(HackVisual, SixteenBitDisplayIsAClearError) {
  Xvfb x("640x480x16");
  ASSERT_TRUE(x.Ready());
  auto hack = StartHack(x, {"-root", "-no-music"});
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_NE(hack->Status(), 0);
  const std::string err = hack->Stderr();
  EXPECT_EQ(Lines(err), 1u) << err;
  EXPECT_NE(err.find("not 24- or 32-bit TrueColor"), std::string::npos) << err;
}

TEST_F(HackProcess, UnreadableSoundFontRunsSilentAndSaysSoOnce) {
  const std::string notAFont = x_.Dir() + "/not-a-font.sf2";
  std::FILE* f = std::fopen(notAFont.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("RIFF but not a soundfont\n", f);
  std::fclose(f);
  for (const std::string& font : {std::string("/nonexistent/font.sf2"), notAFont}) {
    auto hack = StartHack(x_, {"-root", "-soundfont", font});
    const std::string said = "mipo-saver: cannot read the soundfont \"" + font + "\"; playing no music\n";
    ASSERT_TRUE(WaitFor(30000, [&] { return hack->Stderr() == said || !hack->Running(); }));
    ASSERT_TRUE(hack->Running()) << hack->Stderr();
    hack->Signal(SIGTERM);
    ASSERT_TRUE(hack->Wait(2000));
    EXPECT_EQ(hack->Status(), 0);
    EXPECT_EQ(hack->Stderr(), said);
  }
}

TEST_F(HackProcess, WithoutASoundDeviceItSaysSoAtMostOnce) {
  auto hack = StartHack(x_, {"-root"});
  ASSERT_TRUE(WaitFirstFrame(30000)) << hack->Stderr();
  // Without a device it says so once the soundfont is read; with one, the
  // music plays. Either way a while later the hack is still running.
  WaitFor(3000, [&] { return !hack->Stderr().empty() || !hack->Running(); });
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(2000));
  EXPECT_EQ(hack->Status(), 0);
  // A machine with a sound device hears the music and reads nothing.
  const std::string err = hack->Stderr();
  EXPECT_TRUE(err.empty() || err == "mipo-saver: no sound device; playing no music\n") << err;
}

struct OwnWindowEnd {
  const char* name;
  void (XClient::*send)(unsigned long);
};
void PrintTo(const OwnWindowEnd& e, std::ostream* os) { *os << e.name; }

class OwnWindow : public HackProcess, public ::testing::WithParamInterface<OwnWindowEnd> {};

TEST_P(OwnWindow, EndsWithZero) {
  auto hack = StartHack(x_, {"-no-music"});
  unsigned long w = 0;
  ASSERT_TRUE(WaitFor(30000, [&] { return (w = client_.FindWindow("Mipomipo")) != 0 || !hack->Running(); }));
  ASSERT_TRUE(WaitFirstFrame(30000)) << hack->Stderr();
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  (client_.*GetParam().send)(w);
  ASSERT_TRUE(hack->Wait(2000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
  EXPECT_EQ(client_.FindWindow("Mipomipo"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, OwnWindow,
                         ::testing::Values(OwnWindowEnd{"KeyPress", &XClient::SendKey},
                                           OwnWindowEnd{"CloseButton", &XClient::SendClose}),
                         [](const ::testing::TestParamInfo<OwnWindowEnd>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace hack
