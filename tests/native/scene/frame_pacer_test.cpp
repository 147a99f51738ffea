/*
 * Drives a frame scheduler by hand and checks which frames it draws, at what times, and where it
 * leaves the next due time. Start settles on an idle-list entry or a timer; the tests then call
 * Idle or Tick themselves, because nothing here runs the registered entry points. Results are read
 * from the pacer's own fields and from what the fake host recorded. Unless a test sets otherwise,
 * the clock starts at 1000 ms and the period is 25 ms, so each expected time can be worked out by
 * hand.
 */
#include "scene/frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/idle_list.h"

namespace {

// Compared by value, so a test can check a whole run of frames, times and skipped counts together,
// with one vector comparison.
struct Frame {
  uint32_t at;
  int skipped;
  bool operator==(const Frame& o) const { return at == o.at && skipped == o.skipped; }
};

// Does nothing: the list entries share this function and differ only in their context pointer,
// which is how Stop's removal is checked.
void IdleEntryPoint(void*) {}

// The platform under the schedule: a clock that moves only when slept on
// (or by the test), an idle list, a recorded timer and recorded frames.
struct FakeHost {
  // Must be set before a frame with stopInFrame, since OnFrame calls Stop through it.
  FramePacer* pacer = nullptr;
  uint32_t clock = 1000;
  int state = 0;
  bool inSizeMove = false;
  bool hasApp = true;
  bool busyWait = false;
  int accept = 1;          // what OnFrame returns
  bool stopInFrame = false;
  // Doubles as the timer's id; 0 stands for a timer that could not be set.
  uint32_t timerResult = 7;
  IdleList idle;
  std::vector<uint32_t> timersSet, timersKilled, sleeps;
  std::vector<Frame> frames;
  int flushes = 0, contexts = 0;

  // Each read in busy-wait mode costs 1 ms. Without that, a loop polling for the due time would
  // never end, as nobody sleeps.
  uint32_t Now() { return busyWait ? clock++ : clock; }
  void Flush() { ++flushes; }
  void Sleep(uint32_t ms) {
    sleeps.push_back(ms);
    clock += ms;
  }
  bool BusyWait() { return busyWait; }
  int StateCode() { return state; }
  bool InSizeMove() { return inSizeMove; }
  bool HasApp() { return hasApp; }
  int AddIdle() { return idle.Add(IdleEntryPoint, this); }
  void RemoveIdle() { idle.Remove(IdleEntryPoint, this); }
  uint32_t SetFrameTimer(uint32_t ms) {
    timersSet.push_back(ms);
    return timerResult;
  }
  void KillFrameTimer(uint32_t id) { timersKilled.push_back(id); }
  // Returns the number of contexts now held, so a frame gets 1 only if the one before it was
  // released; a leak would hand OnFrame a 2.
  int BeginFrame() { return ++contexts; }
  void EndFrame(int) { --contexts; }
  int OnFrame(int dc, int skipped) {
    EXPECT_EQ(dc, 1) << "one context, got from the window for this frame";
    frames.push_back({clock, skipped});
    if (stopInFrame) pacer->Stop(*this);
    return accept;
  }
};

struct FramePacerTest : ::testing::Test {
  FramePacerTest() { host.pacer = &pacer; }
  FramePacer pacer;
  FakeHost host;
  // Only the addresses matter: eight distinct contexts, enough to fill the idle list.
  int others[8] = {};
  void FillIdleList() {
    for (int& o : others) ASSERT_EQ(host.idle.Add(IdleEntryPoint, &o), 1);
  }
};

TEST_F(FramePacerTest, APeriodOfZeroWithATimerIntervalStartsNothing) {
  for (int whileInactive : {0, 1}) {
    EXPECT_EQ(pacer.Start(host, 0, 25, whileInactive), 0);
    EXPECT_TRUE(host.timersSet.empty());
    EXPECT_TRUE(host.idle.Empty());
    EXPECT_EQ(pacer.period, 0u);
    EXPECT_TRUE(host.frames.empty());
  }
}

TEST_F(FramePacerTest, IdleModeUsesTheIdleListAndNoTimer) {
  EXPECT_EQ(pacer.Start(host, 25, 0, 0), 1);
  EXPECT_TRUE(host.timersSet.empty());
  EXPECT_EQ(pacer.timerId, 0u);
  EXPECT_EQ(pacer.timerInterval, 0u);
  ASSERT_EQ(host.idle.Count(), 1);
  EXPECT_EQ(host.idle.At(0).context, &host);
  EXPECT_EQ(pacer.period, 25u);
  EXPECT_EQ(pacer.startTime, 1000u);
  // The first frame is due at the start time itself, not one period later.
  EXPECT_EQ(pacer.nextDue, 1000u);
  EXPECT_EQ(pacer.secondStart, 1000u);
  EXPECT_EQ(pacer.rateInvalid, 1);
  EXPECT_TRUE(host.frames.empty()) << "idle mode draws from the pump, not at once";
}

TEST_F(FramePacerTest, AFullIdleListFallsBackToATimerOfAtLeastThePeriod) {
  FillIdleList();
  EXPECT_EQ(host.idle.Add(IdleEntryPoint, &host), 0) << "a ninth entry";
  struct Case {
    uint32_t period, interval, timer;
  };
  // The timer gets the larger of period and interval: 25 and 10 give 25, 25 and 40 give 40.
  for (const Case& c : {Case{25, 0, 25}, Case{25, 10, 25}, Case{25, 40, 40}}) {
    host.timersSet.clear();
    EXPECT_EQ(pacer.Start(host, c.period, c.interval, 0), 1);
    EXPECT_EQ(host.timersSet, std::vector<uint32_t>{c.timer});
    EXPECT_EQ(pacer.timerInterval, c.timer);
    EXPECT_EQ(pacer.timerId, 7u);
    EXPECT_EQ(host.idle.Count(), 8);
  }
}

TEST_F(FramePacerTest, TimerModeDrawsAtOnceAndPacesFramesUpToTheDeadline) {
  host.hasApp = false;
  ASSERT_EQ(pacer.Start(host, 25, 0, 0), 1);
  // The first tick runs inside Start: due now, then sleeps to each due time
  // while the clock is not past the tick's deadline (1025).
  EXPECT_EQ(host.frames, (std::vector<Frame>{{1000, 0}, {1025, 0}, {1050, 0}}));
  // Frame at 1000, sleep 25, frame at 1025, which is not yet past the deadline, sleep 25, frame at
  // 1050, which is. Three periods from 1000 put the next due time at 1075.
  EXPECT_EQ(host.sleeps, (std::vector<uint32_t>{25, 25}));
  EXPECT_EQ(pacer.nextDue, 1075u);
  EXPECT_EQ(pacer.frameCount, 3);
  EXPECT_EQ(host.contexts, 0) << "every context released";
}

TEST_F(FramePacerTest, ATimerFailureLeavesFramesStopped) {
  host.hasApp = false;
  host.timerResult = 0;
  // Start reports the failure, clears the interval it tried and skips the immediate first frame.
  EXPECT_EQ(pacer.Start(host, 25, 0, 0), 0);
  EXPECT_EQ(pacer.timerInterval, 0u);
  EXPECT_TRUE(host.frames.empty());
}

TEST_F(FramePacerTest, StopKillsTheTimerAndRemovesTheIdleEntry) {
  host.idle.Add(IdleEntryPoint, &others[0]);
  pacer.Start(host, 25, 0, 0);
  ASSERT_EQ(host.idle.Count(), 2);
  pacer.Stop(host);
  EXPECT_EQ(host.idle.Count(), 1);
  EXPECT_EQ(host.idle.At(0).context, &others[0]);
  EXPECT_EQ(pacer.period, 0u);

  // A nonzero interval selects the timer although the idle list has room. The single id in
  // timersKilled also shows that the earlier Stop, in idle mode, killed no timer.
  pacer.Start(host, 25, 30, 0);
  pacer.Stop(host);
  EXPECT_EQ(host.timersKilled, std::vector<uint32_t>{7});
  EXPECT_EQ(pacer.timerId, 0u);
}

TEST_F(FramePacerTest, ALateFrameCountsItsSkippedPeriodsAndMovesTheSchedule) {
  pacer.Start(host, 25, 0, 0);
  pacer.Idle(host);  // the first frame, due at once
  ASSERT_EQ(pacer.nextDue, 1025u);
  // 60 ms late holds two whole periods of 25, hence two skipped. The schedule moves 25 + 48 = 73,
  // from 1025 to 1098.
  host.clock = 1025 + 60;
  pacer.Idle(host);
  EXPECT_EQ(host.frames.back(), (Frame{1085, 2}));
  EXPECT_EQ(pacer.nextDue, 1025u + 73) << "25 + 2 x (25 - 1)";

  // A frame that does not take the skipped count moves by one period only.
  host.accept = 0;
  uint32_t before = pacer.nextDue;
  host.clock = before + 60;
  pacer.Idle(host);
  EXPECT_EQ(host.frames.back().skipped, 2);
  EXPECT_EQ(pacer.nextDue, before + 25);
}

TEST_F(FramePacerTest, IdleSleepsOnlyForWhatIsLeftAfterFlushing) {
  pacer.Start(host, 25, 0, 0);
  pacer.Idle(host);
  // At 1010 with the next frame due at 1025, 15 ms remain. The single flush shows that the first
  // frame, already due, needed none.
  host.clock += 10;
  pacer.Idle(host);
  EXPECT_EQ(host.flushes, 1);
  EXPECT_EQ(host.sleeps, std::vector<uint32_t>{15});
  EXPECT_EQ(host.frames.back(), (Frame{1025, 0}));
}

TEST_F(FramePacerTest, WhileAsleepOrPausedNoFrameIsDrawnAndTheScheduleMovesOnePeriodPerCall) {
  for (int state : {1, 2, 3}) {
    FakeHost h;
    FramePacer p;
    h.pacer = &p;
    p.Start(h, 25, 0, 0);
    h.state = state;
    for (int i = 0; i < 6; ++i) {
      uint32_t before = p.nextDue;
      p.Idle(h);
      EXPECT_EQ(p.nextDue, before + 25) << "state " << state << " call " << i;
    }
    EXPECT_TRUE(h.frames.empty());
    EXPECT_EQ(p.rateInvalid, 1);
    // Six calls but five waits: the first call is due at 1000 already.
    EXPECT_EQ(h.clock, 1000u + 5 * 25) << "each call waits for its due time";
  }
}

TEST_F(FramePacerTest, RunWhileInactiveDrawsWhateverTheState) {
  pacer.Start(host, 25, 0, 1);
  host.state = 3;
  for (int i = 0; i < 4; ++i) pacer.Idle(host);
  EXPECT_EQ(host.frames.size(), 4u);
}

TEST_F(FramePacerTest, TheRateIsPublishedFromTheFirstCleanSecond) {
  pacer.Start(host, 25, 0, 0);
  // Frames at 1000, 1025, ... The second from 1000 to 2000 started with the
  // schedule and is not published; the next one is.
  while (host.clock < 2000) pacer.Idle(host);
  EXPECT_EQ(pacer.frameRate, 0);
  pacer.Idle(host);  // the frame at 2000 closes the first second
  EXPECT_EQ(pacer.frameRate, 0);
  EXPECT_EQ(pacer.rateInvalid, 0);
  while (host.clock < 3000) pacer.Idle(host);
  pacer.Idle(host);
  // 1000 ms / 25 ms = 40 frames in an undisturbed second.
  EXPECT_EQ(pacer.frameRate, 40);
  EXPECT_EQ(pacer.secondStart, 3000u);

  // A disturbed second (a sleeping call) is not published.
  host.state = 1;
  // This call draws nothing, so the second would count too few frames; it is marked invalid and
  // the published 40 stays.
  pacer.Idle(host);
  host.state = 0;
  while (host.clock < 4000) pacer.Idle(host);
  pacer.Idle(host);
  EXPECT_EQ(pacer.frameRate, 40) << "kept from the last clean second";
}

TEST_F(FramePacerTest, ExitSizeMoveJumpsOverTwoOrMoreWholePeriods) {
  struct Case {
    uint32_t now;
    uint32_t nextDue;
  };
  const Case cases[] = {
      {990, 1000},   // not yet due
      {1049, 1000},  // one whole period: kept, to be drawn
      {1050, 1050},  // two
      {1110, 1100},  // four, and 10 ms into the fifth
  };
  // The fields are set directly, without Start. For 990 the uint32_t difference 990 - 1000 wraps
  // to 4294967286, which must not pass for a long delay. For 1110, 110 / 25 gives four whole
  // periods, so the due time becomes 1000 + 100.
  for (const Case& c : cases) {
    FramePacer p;
    p.period = 25;
    p.nextDue = 1000;
    p.ExitSizeMove(c.now);
    EXPECT_EQ(p.nextDue, c.nextDue) << "now " << c.now;
    EXPECT_EQ(p.rateInvalid, 1);
  }
  // With period 0 the call must leave everything alone, including rateInvalid; there is no period
  // to count by.
  FramePacer stopped;
  stopped.nextDue = 1000;
  stopped.ExitSizeMove(5000);
  EXPECT_EQ(stopped.nextDue, 1000u);
  EXPECT_EQ(stopped.rateInvalid, 0);
}

TEST_F(FramePacerTest, ATickWhileAsleepOrInASizeMoveOnlyMovesTheSchedule) {
  FillIdleList();
  pacer.Start(host, 25, 0, 0);
  // Taken after Start, so frames drawn while starting do not affect the check.
  size_t drawn = host.frames.size();
  host.state = 1;
  uint32_t before = pacer.nextDue;
  pacer.Tick(host);
  EXPECT_EQ(pacer.nextDue, before + 25);
  host.state = 0;
  host.inSizeMove = true;
  pacer.Tick(host);
  EXPECT_EQ(pacer.nextDue, before + 50);
  EXPECT_EQ(host.frames.size(), drawn);
  EXPECT_EQ(pacer.rateInvalid, 1);
}

TEST_F(FramePacerTest, ATickEndsWhenTheFrameStopsFrames) {
  host.hasApp = false;
  // Stop runs while Tick is still inside OnFrame. Tick must notice it afterwards, or it would go
  // on to 1025 and 1050 as in the pacing test, and it must still release the context of the frame
  // in progress.
  host.stopInFrame = true;
  pacer.Start(host, 25, 0, 0);
  EXPECT_EQ(host.frames.size(), 1u);
  EXPECT_EQ(pacer.timerId, 0u);
  EXPECT_EQ(host.timersKilled, std::vector<uint32_t>{7});
  EXPECT_EQ(host.contexts, 0);
}

TEST_F(FramePacerTest, TheBusyWaitReadsTheClockInsteadOfSleeping) {
  host.hasApp = false;
  host.busyWait = true;
  pacer.Start(host, 25, 0, 0);
  EXPECT_TRUE(host.sleeps.empty());
  EXPECT_EQ(host.flushes, 0);
  // Only a lower bound, because clock reads themselves use up time. The due time is still exact:
  // one period per frame, with none skipped.
  ASSERT_GE(host.frames.size(), 2u);
  EXPECT_GE(host.frames[1].at, pacer.startTime + 25) << "waited for the due time";
  EXPECT_EQ(pacer.nextDue, pacer.startTime + 25 * host.frames.size());
}

TEST_F(FramePacerTest, TheScheduleSurvivesTheClockWrapping) {
  // 16 ms before the wrap, so the second frame is due at 9. Unsigned subtraction still yields a 25
  // ms sleep; a plain comparison of 9 with 0xFFFFFFF0 would call the frame long overdue.
  host.clock = 0xFFFFFFF0u;
  pacer.Start(host, 25, 0, 0);
  pacer.Idle(host);
  pacer.Idle(host);
  EXPECT_EQ(host.frames.back(), (Frame{0xFFFFFFF0u + 25, 0}));
  EXPECT_EQ(host.sleeps, std::vector<uint32_t>{25});
  host.clock = pacer.nextDue + 60;
  uint32_t before = pacer.nextDue;
  pacer.Idle(host);
  EXPECT_EQ(host.frames.back().skipped, 2);
  EXPECT_EQ(pacer.nextDue, before + 73);
}

}  // namespace
