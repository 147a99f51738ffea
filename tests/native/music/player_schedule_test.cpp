// The player sleeps until the next record is due, yet sends every message
// when a timer firing every millisecond would have sent it. The reference
// below is that periodic schedule written out plainly: a callback every
// millisecond runs up to 10 sequencer ticks towards ms x division x 1000 /
// tempo; a tempo record restarts the count at the callback that meets it;
// after the last record the next callback is the loop point. The player
// runs on the fake timer, whose clock jumps to each due time.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fake_music_timer.h"
#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music_test_util.h"
#include "player_fixture.h"
#include "smf_fixture.h"

namespace {

struct Sent {
  uint64_t ms;  // since Play
  uint32_t message;
};

bool IsNote(uint32_t message) { return (message & 0xE0) == 0x80; }

std::vector<Sent> PeriodicSchedule(const MidiSequence& s, uint64_t untilMs) {
  const SeqEvent* r = s.Records();
  const uint32_t n = s.RecordCount(), numerator = uint32_t{s.Division()} * 1000;
  uint32_t tempo = 400000, elapsed = 0, done = 0, target = 0, countdown = 0, i = 0;
  auto restart = [&] {
    elapsed = 0;
    done = 0;
    target = numerator / tempo;
  };
  std::vector<Sent> out;
  for (uint64_t ms = 1; ms <= untilMs; ++ms) {
    ++elapsed;
    if (i >= n) {  // the loop point; its channel-state messages are left out
      i = 0;
      countdown = 0;
      restart();
      continue;
    }
    target = static_cast<uint32_t>(uint64_t{elapsed} * numerator / tempo);
    for (int k = 0; k < 10 && done < target; ++k, ++done) {
      while (countdown == 0 && i < n) {
        const uint32_t m = r[i].message;
        if ((m & 0xFF) == 0xFF) {
          ++i;
          tempo = (((r[i].message >> 8) & 0xFFFF) << 16) | ((m >> 8) & 0xFFFF);
          restart();
        } else if ((m & 0xFF) != 0xF0) {
          out.push_back({ms, m});
        }
        ++i;
        countdown = r[i].time;
      }
      --countdown;
    }
  }
  return out;
}

class Schedule : public PlayerFixture {
 protected:
  // Plays `song` until the music clock reaches untilMs; what was sent.
  std::vector<Sent> Play(const std::vector<uint8_t>& song, uint64_t untilMs) {
    EXPECT_TRUE(Load(song));
    EXPECT_TRUE(player_.Play());
    const int64_t end = FakeTimers::Get().now + static_cast<int64_t>(untilMs) * 1000;
    while (player_.CurrentTimer() != 0 && FakeTimers::LastDue() <= end) Fire();
    std::vector<Sent> out;
    for (const MidiRecord& r : MidiRecorder::Records())
      if (r.kind == MidiRecord::kShort) out.push_back({r.ms, r.message});
    return out;
  }
  // Every message of `theirs` sent by `ours`, in the same order, within a
  // millisecond.
  static void ExpectSameWithinOneMs(const std::vector<Sent>& ours, const std::vector<Sent>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].message, theirs[i].message) << "message " << i;
      const int64_t d = static_cast<int64_t>(ours[i].ms) - static_cast<int64_t>(theirs[i].ms);
      ASSERT_LE(d < 0 ? -d : d, 1) << "message " << i << " at " << ours[i].ms << " ms, periodic "
                                   << theirs[i].ms << " ms";
    }
  }
};

TEST_F(Schedule, TheShippedSongsFirstThirtySecondsGoOutAsThePeriodicTimerSentThem) {
  const std::vector<uint8_t> song = ReadBytes(ShippedSong());
  ASSERT_FALSE(song.empty()) << "no shipped song built at " << ShippedSong();
  constexpr uint64_t kMs = 30000;
  const std::vector<Sent> ours = Play(song, kMs);
  const std::vector<Sent> theirs = PeriodicSchedule(player_.Sequence(), kMs);
  ASSERT_GT(theirs.size(), 100u);
  ExpectSameWithinOneMs(ours, theirs);
  // It woke only at the milliseconds that send something.
  std::set<uint64_t> times;
  for (const Sent& s : theirs) times.insert(s.ms);
  EXPECT_EQ(player_.Wakeups(), times.size());
}

// Songs whose notes exercise the other ways through the clock: the loop
// point, tempo changes between and on notes, ticks longer than a
// millisecond, and more ticks a millisecond than one callback may run.
TEST_F(Schedule, NotesFollowThePeriodicScheduleThroughLoopsAndTempoChanges) {
  auto notes = [](int count, uint32_t gap) {
    SmfTrack t;
    for (int i = 0; i < count; ++i) t.Ev(i ? gap : 0, "90 3C 40").Ev(gap, "80 3C 00");
    return t;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> song;
  } cases[] = {
      {"default tempo, loops", SmfImage({notes(5, 37).End()}, 960, 0)},
      {"a tick longer than a millisecond",
       SmfImage({SmfTrack().Tempo(0, 1000000).Ev(0, "C0 01").Ev(3, "90 40 40").Ev(1, "80 40 00")
                     .Ev(7, "90 41 40").Ev(5, "80 41 00").End()},
                96, 0)},
      {"tempo changes on and between notes",
       SmfImage({SmfTrack().Tempo(0, 545454).Ev(0, "90 3C 40").Ev(100, "80 3C 00").Tempo(50, 90000)
                     .Ev(0, "90 3E 40").Ev(33, "80 3E 00").Tempo(7, 700000).Ev(1, "90 40 40")
                     .Ev(480, "80 40 00").End(),
                 notes(12, 61).End()},
                960, 1)},
      {"more ticks a millisecond than a callback runs",
       SmfImage({notes(6, 250).End()}, 30000, 0)},
      {"a fast tempo after a slow one",
       SmfImage({SmfTrack().Tempo(0, 2000000).Ev(0, "90 3C 40").Tempo(1, 20000).Ev(3, "80 3C 00")
                     .Ev(40, "90 3C 40").Ev(40, "80 3C 00").End()},
                480, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTimers::Reset();
    MidiRecorder::Clear();
    MidiRecorder::Watch(&player_);
    constexpr uint64_t kMs = 5000;
    std::vector<Sent> ours;
    for (const Sent& s : Play(c.song, kMs))
      if (IsNote(s.message)) ours.push_back(s);
    std::vector<Sent> theirs;
    for (const Sent& s : PeriodicSchedule(player_.Sequence(), kMs))
      if (IsNote(s.message)) theirs.push_back(s);
    ASSERT_GT(theirs.size(), 6u);
    ExpectSameWithinOneMs(ours, theirs);
    player_.Stop();
  }
}

TEST_F(Schedule, AWakeFarTooLateMovesTheClockOnInsteadOfRushing) {
  SmfTrack t;
  for (int i = 0; i < 40; ++i) t.Ev(i ? 48 : 0, "90 3C 40").Ev(48, "80 3C 00");  // 20 ms apart
  const std::vector<Sent> ours = Play(SmfImage({t.End()}, 960, 0), 200);
  ASSERT_FALSE(ours.empty());
  const size_t before = ours.size();
  // The machine stalls for a second before the next wake.
  FakeTimers::Get().now = FakeTimers::LastDue() + 1000000;
  player_.OnTimer(player_.CurrentTimer());
  size_t sent = 0;
  for (const MidiRecord& r : MidiRecorder::Records()) sent += r.kind == MidiRecord::kShort;
  EXPECT_EQ(sent - before, 1u) << "only the message that was due, not a second of music";
  EXPECT_EQ(FakeTimers::LastDue() - FakeTimers::Get().now, 20000) << "the next one 20 ms on";
}

}  // namespace
