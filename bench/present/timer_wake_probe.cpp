// How late the ways a Windows thread can sleep until a due time wake it,
// for the music player's choice of timer: the one-shot multimedia timer
// (with and without timeBeginPeriod(1)), a waitable timer (plain and
// high-resolution) and Sleep. Each is asked 400 times for a delay cycling
// through 1..23 ms; prints how late each woke (QueryPerformanceCounter).
// Run: scripts/with-wine build/win64/bench/timer_wake_probe.exe
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

namespace {

constexpr int kRounds = 400;
constexpr int kDelays[] = {1, 2, 3, 5, 7, 11, 17, 23};

double NowMs() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER q;
    QueryPerformanceFrequency(&q);
    return q;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

HANDLE g_fired;
double g_firedAt;

void CALLBACK Fired(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  g_firedAt = NowMs();
  SetEvent(g_fired);
}

void Report(const char* name, std::vector<double> late) {
  std::sort(late.begin(), late.end());
  auto at = [&](double p) { return late[static_cast<size_t>(p * (late.size() - 1))]; };
  std::printf("%-34s late ms: min %6.2f  median %6.2f  p90 %6.2f  p99 %6.2f  max %6.2f\n", name,
              late.front(), at(0.5), at(0.9), at(0.99), late.back());
}

// wait(delay) sleeps for delay ms and returns when it woke.
template <class Wait>
void Measure(const char* name, Wait wait) {
  std::vector<double> late;
  for (int i = 0; i < kRounds; ++i) {
    const int delay = kDelays[i % 8];
    const double start = NowMs();
    const double woke = wait(delay);
    late.push_back(woke - start - delay);
  }
  Report(name, late);
}

double MultimediaOneShot(int delay) {
  timeSetEvent(delay, 1, Fired, 0, TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
  WaitForSingleObject(g_fired, INFINITE);
  return g_firedAt;
}

}  // namespace

int main() {
  g_fired = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Measure("multimedia one-shot", MultimediaOneShot);
  timeBeginPeriod(1);
  Measure("multimedia one-shot, period 1 ms", MultimediaOneShot);
  timeEndPeriod(1);
  for (DWORD flags : {DWORD{0}, DWORD{CREATE_WAITABLE_TIMER_HIGH_RESOLUTION}}) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, flags, TIMER_ALL_ACCESS);
    const char* name = flags ? "waitable timer, high resolution" : "waitable timer";
    if (!timer) {
      std::printf("%-34s not available (error %lu)\n", name, GetLastError());
      continue;
    }
    Measure(name, [timer](int delay) {
      LARGE_INTEGER due;
      due.QuadPart = -10000LL * delay;
      SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
      WaitForSingleObject(timer, INFINITE);
      return NowMs();
    });
    CloseHandle(timer);
  }
  Measure("Sleep", [](int delay) {
    Sleep(delay);
    return NowMs();
  });
  return 0;
}
