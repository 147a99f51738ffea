// The saver rests while the display is off or the system suspends: no
// frame, no music and no open MIDI device until the display is back. Wine
// sends none of these notices, so the test delivers them as Windows does:
// WM_POWERBROADCAST to the saver's window, a power-setting notice carrying a
// POWERBROADCAST_SETTING that lives in the saver's own memory.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "frame_log.h"
#include "midi_log.h"
#include "saver_process.h"

namespace {

class SaverRest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    const DWORD on = 1;
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &on, 4);
    midiLog_ = FreshLogPath("mid");
    frameLog_ = FreshLogPath("frm");
    SetEnvironmentVariableA("MIPO_MIDILOG", midiLog_.c_str());
    SetEnvironmentVariableA("MIPO_FRAMELOG", frameLog_.c_str());
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
  }
  void TearDown() override {
    SetEnvironmentVariableA("MIPO_MIDILOG", nullptr);
    SetEnvironmentVariableA("MIPO_FRAMELOG", nullptr);
    DeleteFileA(midiLog_.c_str());
    DeleteFileA(frameLog_.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
  }
  // Until the log holds at least `count` channel messages after line `from`.
  bool WaitMusic(size_t count, size_t from, DWORD ms) {
    return PumpUntil(ms, [&] { return ChannelMessages(ReadLog(midiLog_), from) >= count; });
  }
  std::string midiLog_, frameLog_;
};

struct RestCase {
  const char* name;
  PowerNotice off, on;
};
void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

class SaverRests : public SaverRest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(SaverRests, NothingDrawsOrPlaysUntilTheDisplayIsBackThenBothGoOn) {
  const RestCase& c = GetParam();
  SaverProcess saver(L"/s", MidiLogSaverPath());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitMusic(20, 0, 30000)) << "the music did not start";

  ASSERT_TRUE(DeliverPowerNotice(saver, w, c.off));
  const int64_t restFrom = Counter();
  const std::vector<LogLine> atRest = ReadLog(midiLog_);
  EXPECT_TRUE(EndsWithStreamEnd(atRest)) << "the stream ends as at the end of the saver";
  // Resting: a while of nothing (no frame, no MIDI record), long enough for
  // forty frames and a good part of the song.
  PumpFor(1500);
  EXPECT_EQ(ReadLog(midiLog_).size(), atRest.size()) << "nothing is sent while resting";
  const int64_t restTo = Counter();

  ASSERT_TRUE(DeliverPowerNotice(saver, w, c.on));
  // The song again from its start, on a newly opened device.
  ASSERT_TRUE(WaitMusic(20, atRest.size(), 30000)) << "the music did not come back";
  const std::vector<LogLine> after = ReadLog(midiLog_);
  ASSERT_EQ(after[atRest.size()].kind, "open");
  std::vector<uint32_t> first, again;
  for (size_t i = 0; i < atRest.size() && first.size() < 20; ++i)
    if (after[i].kind == "short") first.push_back(after[i].value);
  for (size_t i = atRest.size(); i < after.size() && again.size() < 20; ++i)
    if (after[i].kind == "short") again.push_back(after[i].value);
  EXPECT_EQ(again, first);
  // Frames again, for a moment, then input ends the saver as ever.
  PumpFor(1000);
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  ASSERT_EQ(saver.WaitExit(10000), 0u);

  const std::vector<int64_t> frames = ReadFrames(frameLog_);
  ExpectNoFramesWhileResting(frames, restFrom, restTo);
}

INSTANTIATE_TEST_SUITE_P(Notices, SaverRests,
                         ::testing::Values(RestCase{"DisplayOffThenOn", kDisplayOff, kDisplayOn},
                                           RestCase{"DisplayOffThenDimmed", kDisplayOff, kDisplayDimmed},
                                           RestCase{"MonitorPowerOffThenOn", kMonitorOff, kMonitorOn},
                                           RestCase{"SuspendThenResume", kSuspend, kResume}),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

TEST_F(SaverRest, InputWhileTheDisplayIsOffEndsTheSaver) {
  SaverProcess saver(L"/s", MidiLogSaverPath());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitMusic(5, 0, 30000));
  ASSERT_TRUE(DeliverPowerNotice(saver, w, kDisplayOff));
  const size_t atRest = ReadLog(midiLog_).size();
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
  EXPECT_EQ(ReadLog(midiLog_).size(), atRest) << "the music stays off to the end";
}

TEST_F(SaverRest, DimmingTheDisplayIsNoRest) {
  SaverProcess saver(L"/s", MidiLogSaverPath());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitMusic(5, 0, 30000));
  ASSERT_TRUE(DeliverPowerNotice(saver, w, kDisplayDimmed));
  const size_t before = ChannelMessages(ReadLog(midiLog_));
  EXPECT_TRUE(WaitMusic(before + 10, 0, 30000)) << "the music goes on";
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
  size_t opens = 0;
  for (const LogLine& l : ReadLog(midiLog_)) opens += l.kind == "open";
  EXPECT_EQ(opens, 1u) << "the device stayed open throughout";
}

}  // namespace
