// The saver's music as it runs: MipoSV3-midilog.scr is the saver whose MIDI
// output writes its stream to a file. With Bgm 1 the stream opens the MIDI
// mapper and sends the shipped song's channel messages in order; with Bgm 0
// and in the preview nothing is sent; ending the saver mutes every channel,
// then resets and closes the device, and nothing follows.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.h"
#include "music/midi_sequence.h"
#include "midi_log.h"
#include "saver_process.h"

namespace {

bool IsChannelMessage(uint32_t m) { return (m & 0xFF) >= 0x80 && (m & 0xFF) <= 0xEF; }

// The channel messages of the song in the saver's own resources, as the
// loader merges them.
std::vector<uint32_t> ShippedChannelMessages() {
  std::vector<uint32_t> out;
  HMODULE module = LoadLibraryExW(MidiLogSaverPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC res = module ? FindResourceA(module, "BGM", "MIDI") : nullptr;
  if (res) {
    const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
    MidiSequence s;
    if (s.BuildFromImage(bytes, SizeofResource(module, res)))
      for (uint32_t i = 0; i < s.RecordCount(); ++i)
        if (IsChannelMessage(s.Records()[i].message)) out.push_back(s.Records()[i].message);
  }
  if (module) FreeLibrary(module);
  return out;
}

class SaverMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    log_ = FreshLogPath("mid");  // the saver makes it at its first record
    SetEnvironmentVariableA("MIPO_MIDILOG", log_.c_str());
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
  }
  void TearDown() override {
    SetEnvironmentVariableA("MIPO_MIDILOG", nullptr);
    DeleteFileA(log_.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
  }
  void SetMusic(DWORD on) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &on, 4);
  }
  size_t ChannelMessagesLogged() {
    size_t n = 0;
    for (const LogLine& l : ReadLog(log_)) n += l.kind == "short";
    return n;
  }
  std::string log_;
};

TEST_F(SaverMusic, PlaysTheShippedSongAndEndsWithResetAndClose) {
  const std::vector<uint32_t> song = ShippedChannelMessages();
  ASSERT_GE(song.size(), 50u);
  SetMusic(1);
  SaverProcess saver(L"/s", MidiLogSaverPath());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 600 && ChannelMessagesLogged() < 50; ++i) PumpFor(50);
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  ASSERT_EQ(saver.WaitExit(10000), 0u);

  const std::vector<LogLine> log = ReadLog(log_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].kind, "open");
  EXPECT_EQ(static_cast<int32_t>(log[0].value), -1) << "the MIDI mapper";
  std::vector<uint32_t> sent;
  for (const LogLine& l : log)
    if (l.kind == "short" && sent.size() < 50) sent.push_back(l.value);
  ASSERT_EQ(sent.size(), 50u);
  EXPECT_EQ(sent, std::vector<uint32_t>(song.begin(), song.begin() + 50));

  // The end: controller 7 value 0 on every channel, reset, close; nothing
  // after it, though the player is destroyed at exit as well.
  EXPECT_TRUE(EndsWithStreamEnd(log));
}

TEST_F(SaverMusic, WithoutMusicOrInThePreviewNothingIsSent) {
  SetMusic(0);
  {
    SaverProcess saver(L"/s", MidiLogSaverPath());
    HWND w = saver.WaitSaverWindow(15000);
    ASSERT_NE(w, nullptr);
    PumpFor(2500);  // past the song's first notes
    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
    ASSERT_EQ(saver.WaitExit(10000), 0u);
    EXPECT_TRUE(ReadLog(log_).empty()) << "Bgm 0";
  }
  SetMusic(1);
  HWND area = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 40, 40, 152, 112,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(area, nullptr);
  SaverProcess preview(L"/p " + std::to_wstring(reinterpret_cast<intptr_t>(area)),
                       MidiLogSaverPath());
  HWND child = nullptr;
  for (int i = 0; i < 300 && !child; ++i) {
    PumpFor(50);
    child = FindWindowExW(area, nullptr, kSaverClass, nullptr);
  }
  ASSERT_NE(child, nullptr);
  PumpFor(2500);
  DestroyWindow(area);
  EXPECT_EQ(preview.WaitExit(10000), 0u);
  EXPECT_TRUE(ReadLog(log_).empty()) << "the preview, Bgm 1";
}

}  // namespace
