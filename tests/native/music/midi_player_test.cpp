// The player driven by hand: the fake timer makes no thread, and the test
// fires the callbacks; the recording device keeps what was sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_music_timer.h"
#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "player_fixture.h"
#include "smf_fixture.h"

namespace {

class Player : public PlayerFixture {};

uint32_t Cc(int ch, int number, int value) { return 0xB0 | ch | (number << 8) | (value << 16); }

// Notes every 100 ticks on channel 0; no tempo event.
std::vector<uint8_t> Scale(int notes = 4) {
  SmfTrack t;
  for (int i = 0; i < notes; ++i) t.Ev(i ? 50 : 0, "90 3C 40").Ev(50, "80 3C 00");
  return SmfImage({t.End()}, 960, 0);
}

TEST_F(Player, TheFirstCallbackTargetsTwoTicksAtTheDefaultTempo) {
  ASSERT_TRUE(Load(Scale()));
  ASSERT_TRUE(player_.Play());
  EXPECT_EQ(player_.Tempo(), 400000u);
  ASSERT_EQ(FakeTimers::Get().started.size(), 1u);
  Fire();
  EXPECT_EQ(player_.ElapsedMs(), 1u);
  EXPECT_EQ(player_.TargetTicks(), 2u);  // 1 x 960,000 / 400,000
  EXPECT_EQ(player_.TicksDone(), 2u);
  EXPECT_EQ(Shorts(), (std::vector<uint32_t>{0x403C90}));  // the first record at the first tick
}

TEST_F(Player, ATempoRecordRestartsTheClockAndTheTimerSleepsToTheNextRecord) {
  SmfTrack t;
  t.Ev(0, "90 3C 40").Tempo(0, 545454).Ev(2, "80 3C 00").End();
  ASSERT_TRUE(Load(SmfImage({t})));
  ASSERT_TRUE(player_.Play());
  uint32_t first = player_.CurrentTimer();
  EXPECT_EQ(FakeTimers::LastDue(), 1000) << "the first record at the first millisecond";
  Fire();
  EXPECT_EQ(player_.Tempo(), 545454u);
  EXPECT_NE(player_.CurrentTimer(), first);
  EXPECT_EQ(player_.ElapsedMs(), 0u);
  EXPECT_EQ(player_.TargetTicks(), 1u);  // 960,000 / 545,454
  EXPECT_EQ(player_.TicksDone(), 1u);    // the step that met the tempo
  // The new clock starts at 1 ms; the note-off needs 3 ticks of it, which
  // its second millisecond reaches (2 x 960,000 / 545,454 = 3): the timer
  // sleeps through the first.
  EXPECT_EQ(FakeTimers::LastDue(), 3000);
  // A replaced timer that still fires is ignored.
  player_.OnTimer(first);
  EXPECT_EQ(player_.Wakeups(), 1u);
  Fire();
  EXPECT_EQ(player_.ElapsedMs(), 2u);
  EXPECT_EQ(player_.TargetTicks(), 3u);
  EXPECT_EQ(player_.TicksDone(), 3u);
  EXPECT_EQ(Shorts(), (std::vector<uint32_t>{0x403C90, 0x3C80}));
  EXPECT_EQ(player_.Wakeups(), 2u);
}

TEST_F(Player, ACallbackCatchesUpByAtMostTenTicks) {
  ASSERT_TRUE(Load(SmfImage({SmfTrack().Ev(0, "90 3C 40").Ev(1000, "80 3C 00").End()}, 30000)));
  ASSERT_TRUE(player_.Play());
  // 30,000,000 / 400,000 = 75 ticks a millisecond.
  for (uint32_t ms = 1; ms <= 3; ++ms) {
    Fire();
    EXPECT_EQ(player_.TargetTicks(), 75 * ms);
    EXPECT_EQ(player_.TicksDone(), 10 * ms);
  }
}

TEST_F(Player, TheLoopPointResendsTheChannelStateThenPlaysFromTheStart) {
  SmfTrack t;
  t.Ev(0, "B0 00 05").Ev(0, "C0 10").Ev(0, "B0 07 64").Ev(0, "B0 0A 20").Ev(0, "B1 5B 30")
      .Ev(0, "B1 5D 31").Ev(0, "B2 07 7F").Ev(0, "C2 21").Ev(2, "90 3C 40").End(500);
  ASSERT_TRUE(Load(SmfImage({t})));
  ASSERT_TRUE(player_.Play());
  Fire();  // ticks 0 and 1
  Fire();  // tick 2: the last record
  size_t before = MidiRecorder::Count();
  uint32_t timer = player_.CurrentTimer();
  Fire();  // the loop point
  std::vector<uint32_t> expected;
  int program[16] = {0x10, 0, 0x21}, bank[16] = {5}, pan[16] = {0x20}, reverb[16] = {0, 0x30},
      chorus[16] = {0, 0x31}, volume[16] = {0x64, 0, 0x7F};
  for (int ch = 0; ch < 16; ++ch) expected.push_back(0xC0 | ch | (program[ch] << 8));
  for (int ch = 0; ch < 16; ++ch) expected.push_back(Cc(ch, 0, bank[ch]));
  for (int ch = 0; ch < 16; ++ch) expected.push_back(Cc(ch, 10, pan[ch]));
  for (int ch = 0; ch < 16; ++ch) expected.push_back(Cc(ch, 91, reverb[ch]));
  for (int ch = 0; ch < 16; ++ch) expected.push_back(Cc(ch, 93, chorus[ch]));
  for (int ch = 0; ch < 16; ++ch) expected.push_back(Cc(ch, 7, volume[ch]));
  EXPECT_EQ(Shorts(before), expected);
  EXPECT_NE(player_.CurrentTimer(), timer) << "a new timer after the loop point";
  EXPECT_EQ(player_.Sequence().PlayIndex(), 0u);
  size_t afterLoop = MidiRecorder::Count();
  Fire();
  std::vector<uint32_t> again = Shorts(afterLoop);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], Cc(0, 0, 5)) << "the first record one callback later";
}

TEST_F(Player, StopMutesEveryChannelThenResetsAndCloses) {
  ASSERT_TRUE(Load(Scale()));
  ASSERT_TRUE(player_.Play());
  Fire(3);
  size_t before = MidiRecorder::Count();
  ASSERT_TRUE(player_.Stop());
  std::vector<MidiRecord> r = MidiRecorder::Records();
  ASSERT_EQ(r.size() - before, 18u);
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(r[before + ch].kind, MidiRecord::kShort);
    EXPECT_EQ(r[before + ch].message, Cc(ch, 7, 0));
  }
  EXPECT_EQ(r[before + 16].kind, MidiRecord::kReset);
  EXPECT_EQ(r[before + 17].kind, MidiRecord::kClose);
  EXPECT_EQ(player_.CurrentTimer(), 0u);
  // A stop is final: the old timer firing afterwards is killed, nothing sent.
  uint32_t old = FakeTimers::Get().started.back();
  player_.OnTimer(old);
  EXPECT_EQ(MidiRecorder::Count(), r.size());
  EXPECT_EQ(FakeTimers::Get().killed.back(), old);
  // A loop-point restart met after the stop creates no timer and leaves
  // the stop standing.
  size_t timers = FakeTimers::Get().started.size();
  player_.Restart();
  EXPECT_EQ(FakeTimers::Get().started.size(), timers);
  EXPECT_TRUE(player_.StopRequested());
}

TEST_F(Player, PlayWithoutSequenceOrRecordsOpensNothing) {
  EXPECT_FALSE(player_.Play());
  EXPECT_FALSE(player_.Load("NO_SUCH_SONG", "MIDI"));
  EXPECT_FALSE(player_.Play());
  ASSERT_TRUE(Load(SmfImage({SmfTrack().Text(0, "silence").End(100)})));
  EXPECT_TRUE(player_.Sequence().IsLoaded());
  EXPECT_FALSE(player_.Play()) << "a sequence with no records does not play";
  for (const MidiRecord& r : MidiRecorder::Records())
    EXPECT_NE(r.kind, MidiRecord::kOpen) << "nothing opened";
  EXPECT_TRUE(FakeTimers::Get().started.empty());
}

TEST_F(Player, AFailedLoadKeepsThePreviousSequence) {
  ASSERT_TRUE(Load(Scale(3)));
  EXPECT_FALSE(Load({'M', 'T', 'h', 'd'}));
  EXPECT_FALSE(player_.Load("NO_SUCH_SONG", "MIDI"));
  EXPECT_EQ(player_.Sequence().RecordCount(), 6u);
  EXPECT_TRUE(player_.Play());
}

TEST_F(Player, WithoutADeviceTheClockRunsAndALaterLoopPointOpensIt) {
  MidiRecorder::SetOpenSucceeds(false);
  ASSERT_TRUE(Load(SmfImage({SmfTrack().Ev(0, "C0 07").Ev(0, "B0 07 50").Ev(4, "90 3C 40").End()})));
  ASSERT_TRUE(player_.Play()) << "plays without a device";
  Fire(2);  // the records of tick 0, then the note at tick 4
  EXPECT_GE(player_.SequencerTick(), 5u) << "the clock runs";
  EXPECT_TRUE(Shorts().empty());
  MidiRecorder::SetOpenSucceeds(true);
  Fire();  // the loop point
  std::vector<MidiRecord> r = MidiRecorder::Records();
  size_t open = 0;
  while (open < r.size() && r[open].kind != MidiRecord::kOpen) ++open;
  ASSERT_LT(open, r.size());
  std::vector<uint32_t> sent = Shorts(open);
  ASSERT_EQ(sent.size(), 16u + 96u);
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(sent[ch], Cc(ch, 120, 0)) << "all sound off first";
  EXPECT_EQ(sent[16], 0x07C0u) << "then the channel state, program first";
  EXPECT_EQ(sent[16 + 80], Cc(0, 7, 0x50)) << "volumes kept while no device listened";
}

TEST_F(Player, ATimerThatCannotBeMadeLeavesTheMusicSilent) {
  FakeTimers::Get().failStart = true;
  ASSERT_TRUE(Load(Scale()));
  EXPECT_TRUE(player_.Play());
  EXPECT_EQ(player_.CurrentTimer(), 0u);
  player_.OnTimer(0);
  EXPECT_TRUE(Shorts().empty());
}

TEST_F(Player, SysExIsNotResentWhileTheDeviceHoldsItAndIsUnpreparedBeforeClose) {
  SmfTrack t;
  t.SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).Ev(1, "90 3C 40").End();
  ASSERT_TRUE(Load(SmfImage({t})));
  MidiRecorder::SetHoldLongMessages(true);
  ASSERT_TRUE(player_.Play());
  Fire();  // sends it; the device keeps it
  Fire();  // loop point
  Fire();  // the SysEx record again, while still held
  auto longs = [] {
    std::vector<MidiRecord> out;
    for (const MidiRecord& r : MidiRecorder::Records())
      if (r.kind == MidiRecord::kLong) out.push_back(r);
    return out;
  };
  ASSERT_EQ(longs().size(), 1u);
  EXPECT_EQ(longs()[0].message, 0x7Eu);
  EXPECT_EQ(longs()[0].length, 6u) << "F0h and the five data bytes";
  size_t before = MidiRecorder::Count();
  player_.Stop();
  std::vector<MidiRecord> r = MidiRecorder::Records();
  std::vector<MidiRecord::Kind> tail;
  for (size_t i = before; i < r.size(); ++i)
    if (r[i].kind != MidiRecord::kShort) tail.push_back(r[i].kind);
  EXPECT_EQ(tail, (std::vector<MidiRecord::Kind>{MidiRecord::kReset, MidiRecord::kUnprepare,
                                                  MidiRecord::kClose}));
  // Returned by the reset, it is sent again after the next Play.
  MidiRecorder::SetHoldLongMessages(false);
  ASSERT_TRUE(player_.Play());
  Fire();
  EXPECT_EQ(longs().size(), 2u);
}

}  // namespace
