// The timer itself on each of its paths: a timer armed from the main
// thread is not held up by a later one already waiting (the waitable path
// has one waiter thread for all of them), a due time already past calls
// back at once, a killed timer never calls back, and the path cannot
// change under a pending timer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "music/music_timer.h"
#include "music/music_timer_win32.h"
#include "timer_paths.h"

namespace {

struct Calls {
  std::atomic<int> count{0};
  HANDLE called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Calls() { CloseHandle(called); }
  static void Proc(uint32_t, void* user) {
    Calls* c = static_cast<Calls*>(user);
    c->count.fetch_add(1);
    SetEvent(c->called);
  }
  // Generous: a stall of the loaded machine must not fail a test that
  // asks only whether the call comes at all.
  bool Came() { return WaitForSingleObject(called, 30000) == WAIT_OBJECT_0; }
};

constexpr int64_t kUs = 1, kMs = 1000 * kUs, kMinute = 60000 * kMs;

using MusicTimerTest = OnEachTimerPath;

TEST_P(MusicTimerTest, AnEarlierTimerIsNotHeldUpByALaterOne) {
  Calls late, early;
  MusicTimer lateTimer, earlyTimer;
  ASSERT_TRUE(lateTimer.Start(MusicTimer::Now() + kMinute, &Calls::Proc, &late));
  const MusicTimerPath other = GetParam() == MusicTimerPath::kMultimedia
                                   ? MusicTimerPath::kHighResolution
                                   : MusicTimerPath::kMultimedia;
  EXPECT_FALSE(MusicTimerForcePath(other)) << "a timer is pending";
  Sleep(20);  // the later one is being waited for
  ASSERT_TRUE(earlyTimer.Start(MusicTimer::Now() + 5 * kMs, &Calls::Proc, &early));
  EXPECT_TRUE(early.Came());
  EXPECT_EQ(early.count.load(), 1) << "one shot";
  EXPECT_EQ(MusicTimer::Pending(), 1) << "only the later one is left";
  lateTimer.Stop();
  EXPECT_EQ(lateTimer.Current(), 0u);
  EXPECT_EQ(MusicTimer::Pending(), 0);
  EXPECT_EQ(late.count.load(), 0);
}

TEST_P(MusicTimerTest, APastDueTimeCallsBackAndAKilledTimerNever) {
  Calls past, killed;
  MusicTimer pastTimer, killedTimer;
  ASSERT_TRUE(killedTimer.Start(MusicTimer::Now() + 50 * kMs, &Calls::Proc, &killed));
  ASSERT_TRUE(pastTimer.Start(MusicTimer::Now() - 10 * kMs, &Calls::Proc, &past));
  killedTimer.Stop();
  EXPECT_TRUE(past.Came());
  Sleep(150);  // well past the killed one's due time
  EXPECT_EQ(killed.count.load(), 0);
  EXPECT_EQ(past.count.load(), 1);
  EXPECT_EQ(MusicTimer::Pending(), 0);
}

INSTANTIATE_ON_EACH_TIMER_PATH(MusicTimerTest);

}  // namespace
