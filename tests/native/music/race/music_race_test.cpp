// Play and Stop against the POSIX timer thread, many times, under
// ThreadSanitizer: no race, and nothing reaches the device once Stop has
// returned.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music/music_resource_posix.h"
#include "smf_fixture.h"

namespace {

// A short loop with tempo changes, so that the timer thread replaces its
// timer at tempo records and reopens the device at the loop point while
// the main thread plays and stops.
std::vector<uint8_t> BusySong() {
  SmfTrack t;
  t.Tempo(0, 100000).Ev(0, "B0 07 64").Ev(0, "C0 01").Ev(1, "90 3C 64").Tempo(1, 50000)
      .Ev(1, "80 3C 00").SysEx(1, {0x7E, 0x7F, 0xF7}).Tempo(1, 20000).Ev(2, "90 40 60").End(1);
  return SmfImage({t}, 960, 0);
}

TEST(MusicRace, PlayStopCyclesAgainstTheTimerThread) {
  static const std::vector<uint8_t> song = BusySong();
  MusicRegisterResource("RACE", "MIDI", song.data(), static_cast<uint32_t>(song.size()));
  MidiRecorder::Clear();
  MidiPlayer player;
  MidiRecorder::Watch(&player);
  ASSERT_TRUE(player.Load("RACE", "MIDI"));
  size_t lateMessages = 0;
  uint64_t ticks = 0;
  for (int cycle = 0; cycle < 10000; ++cycle) {
    MidiRecorder::SetOpenSucceeds(cycle % 5 != 0);  // now and then no device
    ASSERT_TRUE(player.Play());
    if (cycle % 4) std::this_thread::sleep_for(std::chrono::microseconds(cycle % 13 * 100));
    ASSERT_TRUE(player.Stop());
    ticks += player.SequencerTick();
    size_t after = MidiRecorder::Count();
    if (cycle % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::this_thread::yield();
    lateMessages += MidiRecorder::Count() - after;
    if (cycle % 100 == 99) MidiRecorder::Clear(), MidiRecorder::Watch(&player);
  }
  EXPECT_EQ(lateMessages, 0u);
  EXPECT_EQ(player.CurrentTimer(), 0u);
  EXPECT_GT(ticks, 1000u) << "the timer thread must have played between Play and Stop";
  MidiRecorder::Watch(nullptr);
  MusicRegisterResource("RACE", "MIDI", nullptr, 0);
}

}  // namespace
