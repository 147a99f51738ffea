// The real timer, on each of its paths, drives the player, with the
// recording device linked in place of the real one: every note of the song
// reaches the device once, in the song's order, never before its time, and
// the player's clock never runs backwards. Nothing here depends on how busy
// the machine is: a late wake delays notes but must not lose, double or
// reorder them. How punctual the timer is (drift, lateness) is measured by
// the benchmark bench/present/music_clock_bench.cpp, which reports figures.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music/music_timer.h"
#include "smf_fixture.h"
#include "temp_song.h"
#include "timer_paths.h"

namespace {

constexpr uint32_t kTempo = 500000, kDivision = 960;  // 240 ticks: 125 ms
constexpr uint32_t kNoteOn = 0x403C90, kNoteOff = 0x003C80;

// Notes on and off every 240 ticks from tick 0, 25 s in all.
std::vector<uint8_t> EvenNotes() {
  SmfTrack t;
  t.Tempo(0, kTempo).Ev(0, "C0 00");
  for (int i = 0; i < 100; ++i) t.Ev(i ? 240 : 0, "90 3C 40").Ev(240, "80 3C 00");
  return SmfImage({t.End()}, kDivision, 0);
}

std::vector<MidiRecord> NoteRecords() {
  std::vector<MidiRecord> notes;
  for (const MidiRecord& r : MidiRecorder::Records())
    if (r.kind == MidiRecord::kShort && (r.message & 0xE0) == 0x80) notes.push_back(r);
  return notes;
}

using MusicClock = OnEachTimerPath;

TEST_P(MusicClock, EveryNoteGoesOutOnceInOrderAndTheClockNeverRunsBackwards) {
  constexpr size_t kNotes = 24;  // 3 s of the song
  const std::string path = WriteTempSong(EvenNotes());
  ASSERT_FALSE(path.empty());

  MidiRecorder::Clear();
  MidiPlayer player;
  MidiRecorder::Watch(&player);
  ASSERT_TRUE(player.Load(path.c_str(), "MIDI"));
  DeleteFileA(path.c_str());
  ASSERT_TRUE(player.Play());
  // Until the notes are there; the deadline leaves room for a machine so
  // loaded that the song runs many times slower than it should.
  for (int waited = 0; NoteRecords().size() < kNotes && waited < 120000; waited += 10) Sleep(10);
  player.Stop();
  MidiRecorder::Watch(nullptr);

  const std::vector<MidiRecord> notes = NoteRecords();
  ASSERT_GE(notes.size(), kNotes) << "the song did not get that far";
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "note record " << i);
    // The song's i-th note event, at its tick: none lost, doubled or swapped.
    EXPECT_EQ(notes[i].message, i % 2 ? kNoteOff : kNoteOn);
    EXPECT_EQ(notes[i].tick, 240u * i);
    // Never before its time on the player's clock (tick 240 i is 125 i ms),
    // and a late wake moves the clock on rather than rushing: at most the
    // lateness the player accepts.
    EXPECT_GE(notes[i].ms, 125u * i);
    EXPECT_LE(notes[i].ms, 125u * i + kMaxLateMs + 1);
  }
  // Every record, notes or not: the player's clock and the music clock
  // only go forwards.
  const std::vector<MidiRecord> all = MidiRecorder::Records();
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_GE(all[i].ms, all[i - 1].ms) << "record " << i;
    EXPECT_GE(all[i].us, all[i - 1].us) << "record " << i;
    EXPECT_GE(all[i].tick, all[i - 1].tick) << "record " << i;
  }
}

INSTANTIATE_ON_EACH_TIMER_PATH(MusicClock);

}  // namespace
