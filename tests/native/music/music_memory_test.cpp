// Music that does not fit: an allocation that fails while a song loads, and
// a file above the player's size limit, make the load fail; the player
// keeps what it had and a later Play does nothing when it had nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_music_timer.h"
#include "music/dxmp.h"
#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music/music_memory.h"
#include "music_test_util.h"
#include "smf_fixture.h"

namespace {

class MusicMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeTimers::Reset();
    MidiRecorder::Clear();
    MusicMemory::FailAbove(SIZE_MAX);  // forgets what earlier tests asked for
  }
  void TearDown() override { MusicMemory::FailAbove(SIZE_MAX); }
  TempFolder folder_;
};

// Notes, a tempo change and SysEx messages: every kind of allocation the
// loader makes.
std::vector<uint8_t> Song() {
  SmfTrack t;
  t.Tempo(0, 500000).SysEx(0, std::vector<uint8_t>(200, 0x11));
  for (int i = 0; i < 60; ++i) t.Ev(10, "90 3C 40").Ev(10, "80 3C 00");
  t.SysEx(5, {0x7E, 0x7F, 0xF7});
  return SmfImage({t.End(), SmfTrack().Ev(0, "C1 05").End()}, 480);
}

TEST_F(MusicMemoryTest, AnAllocationThatFailsMakesTheLoadFail) {
  WriteFile("SONG", Song());
  MidiPlayer player;
  ASSERT_TRUE(player.Load("SONG", "MIDI"));
  const size_t largest = MusicMemory::LargestAsked();
  ASSERT_GT(largest, 8u * 120) << "the records array at least";
  const uint32_t records = player.Sequence().RecordCount();

  // Each limit below the largest allocation makes some allocation fail:
  // the image buffer, the records, the SysEx table or a SysEx message.
  MidiPlayer fresh;
  for (size_t limit : {size_t{0}, size_t{3}, size_t{150}, size_t{201}, size_t{1000}, largest - 1}) {
    SCOPED_TRACE(limit);
    MusicMemory::FailAbove(limit);
    EXPECT_FALSE(player.Load("SONG", "MIDI"));
    EXPECT_EQ(player.Sequence().RecordCount(), records) << "the previous song is kept";
    EXPECT_FALSE(fresh.Load("SONG", "MIDI"));
    EXPECT_FALSE(fresh.Play()) << "nothing loaded: silent";
  }
  MusicMemory::FailAbove(SIZE_MAX);
  EXPECT_TRUE(fresh.Load("SONG", "MIDI"));
  EXPECT_TRUE(player.Play());
}

TEST_F(MusicMemoryTest, AFileAboveTheLimitIsNotLoaded) {
  std::vector<uint8_t> atLimit = Song();
  atLimit.resize(kMaxMusicBytes, 0);  // bytes after the last track are not read
  std::vector<uint8_t> above = atLimit;
  above.push_back(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* name;
    bool loads;
  } cases[] = {
      {"plain file at the limit", atLimit, "SONG", true},
      {"plain file one byte above", above, "SONG", false},
      {"package unpacking to the limit", DxmpPack(atLimit, "SONG.MID"), "SONG.dpa", true},
      {"package unpacking one byte above", DxmpPack(above, "SONG.MID"), "SONG.dpa", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("SONG");
    std::remove("SONG.dpa");
    WriteFile(c.name, c.file);
    MusicMemory::FailAbove(SIZE_MAX);
    MidiPlayer player;
    EXPECT_EQ(player.Load("SONG", "MIDI"), c.loads);
    EXPECT_EQ(player.Play(), c.loads);
    EXPECT_LE(MusicMemory::LargestAsked(), kMaxMusicBytes) << "nothing larger was asked for";
  }
}

}  // namespace
