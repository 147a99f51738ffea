// The real multimedia timer drives the player, with the recording device
// linked in place of the real one, for 10 seconds: the sequencer's time
// (its ticks converted with the tempo) must follow the wall clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "music/midi_out_recorder.h"
#include "music/midi_player.h"
#include "smf_fixture.h"

namespace {

TEST(MusicClock, SequencerTimeFollowsWallTimeWithinTwoPercent) {
  constexpr uint32_t kTempo = 500000, kDivision = 960;
  SmfTrack t;
  t.Tempo(0, kTempo).Ev(0, "C0 00");
  for (int i = 0; i < 100; ++i) t.Ev(i ? 240 : 0, "90 3C 40").Ev(240, "80 3C 00");  // 25 s
  std::vector<uint8_t> song = SmfImage({t.End()}, kDivision, 0);
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "clk", 0, path);
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(song.data(), 1, song.size(), f);
  std::fclose(f);

  MidiRecorder::Clear();
  MidiPlayer player;
  MidiRecorder::Watch(&player);
  ASSERT_TRUE(player.Load(path, "MIDI"));
  DeleteFileA(path);
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  ASSERT_TRUE(player.Play());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  QueryPerformanceCounter(&end);
  uint64_t ticks = player.SequencerTick();
  player.Stop();
  MidiRecorder::Watch(nullptr);

  double wall = double(end.QuadPart - start.QuadPart) / double(freq.QuadPart);
  double sequencer = double(ticks) * kTempo / kDivision / 1e6;
  double drift = (sequencer - wall) / wall;
  std::printf("music clock: wall %.3f s, sequencer %.3f s (%llu ticks), timer callbacks %llu, drift %+.2f %%\n",
              wall, sequencer, static_cast<unsigned long long>(ticks),
              static_cast<unsigned long long>(player.ClockMs()), 100 * drift);
  EXPECT_LT(drift < 0 ? -drift : drift, 0.02);

  // The notes reached the device at their ticks: every 240 ticks after the first.
  std::vector<MidiRecord> notes;
  for (const MidiRecord& r : MidiRecorder::Records())
    if (r.kind == MidiRecord::kShort && (r.message & 0xE0) == 0x80) notes.push_back(r);
  ASSERT_GE(notes.size(), 70u);
  for (size_t i = 1; i < notes.size(); ++i) EXPECT_EQ(notes[i].tick - notes[i - 1].tick, 240u);
}

}  // namespace
