// The music subsystem on the real Windows calls: resources of the program
// itself, files in the current directory, the multimedia timer and the
// MIDI mapper (which Wine may not be able to open: playback must go on).
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "music/data_source.h"
#include "music/dxmp.h"
#include "music/midi_player.h"
#include "smf_fixture.h"

namespace {

std::vector<uint8_t> ReadItem(DataSource& source) {
  std::vector<uint8_t> bytes(source.Size());
  EXPECT_EQ(source.Read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  return bytes;
}

// A fresh folder as the current directory for one test.
class InTempFolder {
 public:
  InTempFolder() {
    wchar_t base[MAX_PATH], dir[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    GetTempFileNameW(base, L"mus", 0, dir);
    DeleteFileW(dir);
    CreateDirectoryW(dir, nullptr);
    path_ = dir;
    GetCurrentDirectoryW(MAX_PATH, previous_);
    SetCurrentDirectoryW(dir);
  }
  ~InTempFolder() {
    DeleteFileW((path_ + L"\\BGMTEST").c_str());
    DeleteFileW((path_ + L"\\BGMTEST.dpa").c_str());
    SetCurrentDirectoryW(previous_);
    RemoveDirectoryW(path_.c_str());
  }

 private:
  std::wstring path_;
  wchar_t previous_[MAX_PATH];
};

void Write(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(MusicWin32, ResourcesRawAndPackedReadAsTheSong) {
  const std::vector<uint8_t> song = SmfTestSong();
  DataSource source;
  source.SetResourceType("MIDI");
  ASSERT_TRUE(source.Open("TESTSONG"));
  EXPECT_EQ(source.kind(), DataSource::kResource);
  EXPECT_EQ(ReadItem(source), song);
  ASSERT_TRUE(source.Open("TESTPACK"));
  EXPECT_EQ(source.kind(), DataSource::kPackage);
  EXPECT_EQ(ReadItem(source), song);
  EXPECT_FALSE(source.Open("NOSUCHSONG"));
  source.SetResourceType("OTHER");
  EXPECT_FALSE(source.Open("TESTSONG"));
}

TEST(MusicWin32, FilesInTheCurrentDirectoryComeBeforeTheResource) {
  InTempFolder folder;
  DataSource source;
  source.SetResourceType("MIDI");
  ASSERT_TRUE(source.Open("BGMTEST"));
  EXPECT_EQ(source.kind(), DataSource::kResource);
  Write("BGMTEST.dpa", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e', '!', '!', '!'});
  ASSERT_TRUE(source.Open("BGMTEST"));
  EXPECT_EQ(source.kind(), DataSource::kResource) << "a BGMTEST.dpa that is not a package";
  std::vector<uint8_t> other = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96};
  Write("BGMTEST.dpa", DxmpPack(other, "BGMTEST.mid"));
  ASSERT_TRUE(source.Open("BGMTEST"));
  EXPECT_EQ(source.kind(), DataSource::kPackage);
  EXPECT_EQ(ReadItem(source), other);
  Write("BGMTEST", {'p', 'l', 'a', 'i', 'n'});
  ASSERT_TRUE(source.Open("BGMTEST"));
  EXPECT_EQ(source.kind(), DataSource::kFile);
  EXPECT_EQ(ReadItem(source), (std::vector<uint8_t>{'p', 'l', 'a', 'i', 'n'}));
}

TEST(MusicWin32, TheRealTimerAndDevicePlayAndStop) {
  HMIDIOUT probe = nullptr;
  bool device = midiOutOpen(&probe, MIDI_MAPPER, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
  if (device) midiOutClose(probe);
  std::printf("MIDI output devices: %u; the MIDI mapper %s\n", midiOutGetNumDevs(),
              device ? "opens" : "does not open: playing without a device");
  MidiPlayer player;
  EXPECT_FALSE(player.Play()) << "nothing loaded";
  ASSERT_TRUE(player.Load("TESTSONG", "MIDI"));
  EXPECT_EQ(player.Sequence().SysExCount(), 1u);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(player.Play());
    EXPECT_NE(player.CurrentTimer(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.CurrentTimer(), 0u);
    EXPECT_GT(player.ClockMs(), 300u) << "the multimedia timer drove the clock";
    EXPECT_GT(player.SequencerTick(), 480u) << "past the first notes and the SysEx";
    uint64_t ticks = player.SequencerTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(player.SequencerTick(), ticks) << "nothing runs after Stop";
  }
}

}  // namespace
