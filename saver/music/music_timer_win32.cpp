// The music timer over a one-shot multimedia timer or a high-resolution
// waitable timer (music_timer_win32.h says which is chosen, and why).
// Callbacks of both go through one registry: they run inside its critical
// section and only for timers not yet killed, so a kill from another thread
// returns once no callback of that timer runs (the section is re-entrant:
// a callback may kill or create timers itself).
//
// Waitable timers are watched by one waiter thread for the whole process:
// it sleeps until the earliest due time among them, or until a new timer
// from another thread wakes it, and calls back from there. The player arms
// one timer at a time, so that is one wake per event, with no thread made
// per timer.
#include "music/music_timer_win32.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "music/music_timer.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

namespace {

struct Slot {
  UINT id;
  MusicTimerProc proc;
  void* user;
  bool firing;    // its callback runs: the timer itself is spent
  bool waitable;  // the waiter thread's, not a multimedia timer
  int64_t dueUs;  // a waitable one's due time (MusicTimer::Now)
};
constexpr int kSlots = 16;
constexpr int64_t kNever = INT64_MAX;

struct Registry {
  CRITICAL_SECTION section;
  Slot slots[kSlots] = {};
  // The waiter thread, made at the first waitable timer; it sleeps on
  // `timer` and on `wake`, which a timer created elsewhere sets.
  HANDLE waiter = nullptr;
  DWORD waiterThreadId = 0;
  HANDLE timer = nullptr;
  HANDLE wake = nullptr;
  UINT lastWaitableId = 0;
  Registry() { InitializeCriticalSection(&section); }
};

Registry& Timers() {
  static Registry* r = new Registry;  // outlives timer callbacks at exit
  return *r;
}

// -1 while nothing is forced, else a MusicTimerPath.
std::atomic<int> g_forcedPath{-1};

Slot* Find(Registry& r, UINT id) {
  for (Slot& s : r.slots)
    if (s.proc && s.id == id) return &s;
  return nullptr;
}

int CountPending(Registry& r) {
  int n = 0;
  for (const Slot& s : r.slots) n += s.proc != nullptr;
  return n;
}

// Calls a due timer back, with the section held.
void Fire(Slot& s) {
  const UINT id = s.id;
  s.firing = true;
  s.proc(id, s.user);
  // One shot: the slot is free, unless the callback freed it already (and
  // perhaps gave it to a new timer, which is not firing).
  if (s.proc && s.id == id && s.firing) s = Slot{};
}

void CALLBACK Trampoline(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  // A late call of a killed multimedia timer must not fire a waitable one
  // that took its number after a change of path.
  for (Slot& s : r.slots)
    if (s.proc && s.id == id && !s.waitable) {
      Fire(s);
      break;
    }
  LeaveCriticalSection(&r.section);
}

// The timer device's shortest and longest period, read once.
const TIMECAPS& Caps() {
  static const TIMECAPS caps = [] {
    TIMECAPS c{1, 1000000};
    TIMECAPS read{};
    if (timeGetDevCaps(&read, sizeof read) == TIMERR_NOERROR) c = read;
    return c;
  }();
  return caps;
}

int64_t Frequency() {
  static const int64_t f = [] {
    LARGE_INTEGER q;
    QueryPerformanceFrequency(&q);
    return q.QuadPart;
  }();
  return f;
}

HANDLE CreateHighResolutionTimer() {
  return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                TIMER_MODIFY_STATE | SYNCHRONIZE);
}

// Windows before 10 1803 refuses the flag.
bool HighResolutionAvailable() {
  HANDLE t = CreateHighResolutionTimer();
  if (!t) return false;
  CloseHandle(t);
  return true;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The multimedia timer counts whole milliseconds from now; the nearest
// one, since a wake up to a millisecond early counts as on time. A longer
// delay than the timer takes wakes the player early, and it arms again.
UINT MultimediaDelayMs(int64_t dueUs) {
  int64_t ms = (dueUs - MusicTimer::Now() + 500) / 1000;
  ms = std::max<int64_t>(ms, Caps().wPeriodMin);
  ms = std::min<int64_t>(ms, Caps().wPeriodMax);
  return static_cast<UINT>(ms);
}

// Calls back every waitable timer that is due, earliest first, with the
// section held; returns the due time of the earliest one left.
int64_t FireDue(Registry& r) {
  for (;;) {
    Slot* first = nullptr;
    for (Slot& s : r.slots)
      if (s.proc && s.waitable && !s.firing && (!first || s.dueUs < first->dueUs)) first = &s;
    if (!first) return kNever;
    if (first->dueUs > MusicTimer::Now()) return first->dueUs;
    Fire(*first);
  }
}

DWORD WINAPI WaiterMain(void*) {
  Registry& r = Timers();
  const HANDLE wakers[] = {r.wake, r.timer};
  for (;;) {
    EnterCriticalSection(&r.section);
    const int64_t next = FireDue(r);
    LeaveCriticalSection(&r.section);
    if (next == kNever) {
      WaitForSingleObject(r.wake, INFINITE);
      continue;
    }
    const int64_t inUs = std::max<int64_t>(next - MusicTimer::Now(), 1);
    LARGE_INTEGER in;
    in.QuadPart = -inUs * 10;  // relative, in 100 ns units
    if (SetWaitableTimer(r.timer, &in, 0, nullptr, nullptr, FALSE))
      WaitForMultipleObjects(2, wakers, FALSE, INFINITE);
    else
      WaitForSingleObject(r.wake, static_cast<DWORD>((inUs + 999) / 1000));
  }
}

// With the section held. The waiter runs at the priority of the multimedia
// timer's own thread: its callbacks send the music.
bool StartWaiter(Registry& r) {
  if (r.waiter) return true;
  r.timer = CreateHighResolutionTimer();
  r.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (r.timer && r.wake)
    r.waiter = CreateThread(nullptr, 0, WaiterMain, nullptr, 0, &r.waiterThreadId);
  if (!r.waiter) {
    if (r.timer) CloseHandle(r.timer);
    if (r.wake) CloseHandle(r.wake);
    r.timer = r.wake = nullptr;
    return false;
  }
  SetThreadPriority(r.waiter, THREAD_PRIORITY_TIME_CRITICAL);
  return true;
}

// A new waitable timer's identifier, not 0 and none in use; 0 when the
// waiter cannot run. With the section held.
UINT NewWaitableId(Registry& r) {
  if (!StartWaiter(r)) return 0;
  do {
    ++r.lastWaitableId;
  } while (r.lastWaitableId == 0 || Find(r, r.lastWaitableId));
  return r.lastWaitableId;
}

}  // namespace

MusicTimerPath MusicTimerDetectedPath() {
  static const MusicTimerPath path = !UnderWine() && HighResolutionAvailable()
                                         ? MusicTimerPath::kHighResolution
                                         : MusicTimerPath::kMultimedia;
  return path;
}

MusicTimerPath MusicTimerPathInUse() {
  const int forced = g_forcedPath.load(std::memory_order_acquire);
  return forced < 0 ? MusicTimerDetectedPath() : static_cast<MusicTimerPath>(forced);
}

bool MusicTimerForcePath(MusicTimerPath path) {
  if (path == MusicTimerPath::kHighResolution && !HighResolutionAvailable()) return false;
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  const bool idle = CountPending(r) == 0;
  if (idle) g_forcedPath.store(static_cast<int>(path), std::memory_order_release);
  LeaveCriticalSection(&r.section);
  return idle;
}

int64_t MusicTimer::Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const int64_t f = Frequency();
  return c.QuadPart / f * 1000000 + c.QuadPart % f * 1000000 / f;
}

MusicTimer::MusicTimer() { Caps(); }

MusicTimer::~MusicTimer() { Stop(); }

bool MusicTimer::Start(int64_t dueUs, MusicTimerProc proc, void* user) {
  if (uint32_t old = current_.exchange(0, std::memory_order_acq_rel)) Kill(old);
  const bool waitable = MusicTimerPathInUse() == MusicTimerPath::kHighResolution;
  if (!waitable && !holdsResolution_.exchange(true)) timeBeginPeriod(Caps().wPeriodMin);
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  Slot* free = nullptr;
  for (Slot& s : r.slots)
    if (!s.proc) {
      free = &s;
      break;
    }
  UINT id = 0;
  if (free) {
    // Created inside the section: its callback waits until the slot names
    // it and the timer is current.
    id = waitable ? NewWaitableId(r)
                  : timeSetEvent(MultimediaDelayMs(dueUs), Caps().wPeriodMin, Trampoline, 0,
                                 TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
    if (id) *free = Slot{id, proc, user, false, waitable, dueUs};
    // From its own callbacks the waiter looks at its timers afterwards.
    if (id && waitable && GetCurrentThreadId() != r.waiterThreadId) SetEvent(r.wake);
  }
  current_.store(id, std::memory_order_release);
  LeaveCriticalSection(&r.section);
  return id != 0;
}

void MusicTimer::Stop() {
  if (uint32_t id = current_.exchange(0, std::memory_order_acq_rel)) Kill(id);
  if (holdsResolution_.exchange(false)) timeEndPeriod(Caps().wPeriodMin);
}

void MusicTimer::Kill(uint32_t id) {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  if (Slot* s = Find(r, id)) {
    // A spent one-shot timer is gone already; its identifier may be given
    // to a new timer, so it is killed only while it is still pending. A
    // waitable one needs no call: the waiter finds its slot empty.
    if (!s->firing && !s->waitable) timeKillEvent(id);
    *s = Slot{};
  }
  LeaveCriticalSection(&r.section);
}

int MusicTimer::Pending() {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  const int n = CountPending(r);
  LeaveCriticalSection(&r.section);
  return n;
}
