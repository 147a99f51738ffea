// The real timer, on each of its paths, drives the player, with the
// recording device linked in place of the real one, for 10 seconds: the sequencer's time
// (its ticks converted with the tempo) must follow the wall clock, and the
// messages go out at the milliseconds the player scheduled them for.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

using MusicClock = OnEachTimerPath;

TEST_P(MusicClock, SequencerTimeFollowsWallTimeWithinTwoPercent) {
  constexpr uint32_t kTempo = 500000, kDivision = 960;
  SmfTrack t;
  t.Tempo(0, kTempo).Ev(0, "C0 00");
  for (int i = 0; i < 100; ++i) t.Ev(i ? 240 : 0, "90 3C 40").Ev(240, "80 3C 00");  // 25 s
  std::vector<uint8_t> song = SmfImage({t.End()}, kDivision, 0);
  const std::string path = WriteTempSong(song);
  ASSERT_FALSE(path.empty());

  MidiRecorder::Clear();
  MidiPlayer player;
  MidiRecorder::Watch(&player);
  ASSERT_TRUE(player.Load(path.c_str(), "MIDI"));
  DeleteFileA(path.c_str());
  const int64_t start = MusicTimer::Now();
  ASSERT_TRUE(player.Play());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  player.Stop();
  MidiRecorder::Watch(nullptr);

  // The notes reached the device at their ticks: every 240 ticks after the
  // first.
  std::vector<MidiRecord> notes;
  for (const MidiRecord& r : MidiRecorder::Records())
    if (r.kind == MidiRecord::kShort && (r.message & 0xE0) == 0x80) notes.push_back(r);
  ASSERT_GE(notes.size(), 70u);
  for (size_t i = 1; i < notes.size(); ++i) EXPECT_EQ(notes[i].tick - notes[i - 1].tick, 240u);

  // The sequencer's time at the last note against the wall clock then.
  const MidiRecord& last = notes.back();
  const double wall = double(last.us - start) / 1e6;
  const double sequencer = double(last.tick) * kTempo / kDivision / 1e6;
  const double drift = (sequencer - wall) / wall;
  // How late each note went out after the millisecond it was scheduled
  // for (the clock starts within Play, a little after `start`).
  std::vector<double> late;
  for (const MidiRecord& r : notes) late.push_back(double(r.us - start) / 1000.0 - double(r.ms));
  std::sort(late.begin(), late.end());
  std::printf("music clock (%s timer): wall %.3f s, sequencer %.3f s (%llu ticks), "
              "drift %+.2f %%; %llu wakes; notes late by median %.2f ms, p90 %.2f ms, "
              "max %.2f ms\n",
              TimerPathName(GetParam()), wall, sequencer, static_cast<unsigned long long>(last.tick), 100 * drift,
              static_cast<unsigned long long>(player.Wakeups()), late[late.size() / 2],
              late[late.size() * 9 / 10], late.back());
  EXPECT_LT(drift < 0 ? -drift : drift, 0.02);
  // Punctuality is asked of the path this system chooses. Under Wine the
  // forced waitable path has its expiry carried by the wineserver process,
  // which on a loaded machine now and then wakes it tens of milliseconds
  // late; the player then moves its clock on (a stall), so every later note
  // would count as late against `start` although the spacing above held.
  if (GetParam() == MusicTimerDetectedPath()) {
    EXPECT_LT(late[late.size() / 2], 1.0) << "most notes within a millisecond of their schedule";
  }
}

INSTANTIATE_ON_EACH_TIMER_PATH(MusicClock);

}  // namespace
