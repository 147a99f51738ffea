// Play and Stop a thousand times on the real timer, on each of its paths,
// with the recording device: once Stop has returned nothing more reaches the device,
// no timer is left behind, and the rounds end (a watchdog ends the program
// if they hang).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music/music_timer.h"
#include "smf_fixture.h"
#include "temp_song.h"
#include "timer_paths.h"

namespace {

// Tempo changes on short notes: at 20,000 us a quarter, more ticks fall due
// every millisecond than a wake may run, so the timer is armed anew every
// millisecond; and the song loops every few milliseconds.
std::vector<uint8_t> BusySong() {
  SmfTrack t;
  t.Tempo(0, 100000).Ev(0, "B0 07 64").Ev(0, "C0 01").Ev(1, "90 3C 64").Tempo(1, 50000)
      .Ev(1, "80 3C 00").SysEx(1, {0x7E, 0x7F, 0xF7}).Tempo(1, 20000).Ev(2, "90 40 60")
      .Ev(30, "80 40 00").End(1);
  return SmfImage({t}, 960, 0);
}

using MusicStress = OnEachTimerPath;

TEST_P(MusicStress, AThousandPlayStopRoundsOnTheRealTimer) {
  const std::vector<uint8_t> song = BusySong();
  const std::string path = WriteTempSong(song);
  ASSERT_FALSE(path.empty());

  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    for (int i = 0; i < 2400 && !done; ++i) Sleep(100);
    if (!done) {
      std::fprintf(stderr, "MusicStress: the rounds did not end within 240 s\n");
      std::fflush(stderr);
      ExitProcess(3);
    }
  });

  MidiRecorder::Clear();
  MidiPlayer player;
  MidiRecorder::Watch(&player);
  ASSERT_TRUE(player.Load(path.c_str(), "MIDI"));
  DeleteFileA(path.c_str());
  size_t late = 0, leftTimers = 0;
  uint64_t wakeups = 0;
  for (int round = 0; round < 1000; ++round) {
    ASSERT_TRUE(player.Play());
    if (round % 4) Sleep(round % 7);
    ASSERT_TRUE(player.Stop());
    wakeups += player.Wakeups();
    const size_t after = MidiRecorder::Count();
    leftTimers += player.CurrentTimer() != 0 || MusicTimer::Pending() != 0;
    if (round % 50 == 0) Sleep(5);  // time for a stray callback to show
    late += MidiRecorder::Count() - after;
    if (round % 100 == 99) MidiRecorder::Clear(), MidiRecorder::Watch(&player);
  }
  done = true;
  watchdog.join();
  MidiRecorder::Watch(nullptr);
  std::printf("music stress (%s timer): 1000 rounds, %llu timer wakes in all\n",
              TimerPathName(GetParam()), static_cast<unsigned long long>(wakeups));
  EXPECT_EQ(late, 0u) << "records after Stop returned";
  EXPECT_EQ(leftTimers, 0u) << "rounds that left a timer registered";
  EXPECT_GT(wakeups, 1000u) << "the timer must have played between Play and Stop";
}

INSTANTIATE_ON_EACH_TIMER_PATH(MusicStress);

}  // namespace
