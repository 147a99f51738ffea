// The music timer over the one-shot multimedia timer. Callbacks go through
// one trampoline that runs them inside a critical section and only for
// timers not yet killed, so a kill from another thread returns once no
// callback of that timer runs (the section is re-entrant: a callback may
// kill or create timers itself).
//
// Under Wine the multimedia timer wakes its thread within a fraction of a
// millisecond of the due time, where a waitable timer (high-resolution or
// not) comes a few milliseconds late: its expiry goes through the Wine
// server. The resolution is raised from the first Start to Stop, not per
// timer.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>

#include "music/music_timer.h"

namespace {

struct Slot {
  UINT id;
  MusicTimerProc proc;
  void* user;
  bool firing;  // its callback runs: the timer itself is spent
};
constexpr int kSlots = 16;

struct Registry {
  CRITICAL_SECTION section;
  Slot slots[kSlots] = {};
  Registry() { InitializeCriticalSection(&section); }
};

Registry& Timers() {
  static Registry* r = new Registry;  // outlives timer callbacks at exit
  return *r;
}

Slot* Find(Registry& r, UINT id) {
  for (Slot& s : r.slots)
    if (s.proc && s.id == id) return &s;
  return nullptr;
}

void CALLBACK Trampoline(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  if (Slot* s = Find(r, id)) {
    s->firing = true;
    s->proc(id, s->user);
    // One shot: the slot is free, unless the callback freed it already.
    if (Slot* again = Find(r, id)) *again = Slot{};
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

}  // namespace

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
  const UINT minPeriod = Caps().wPeriodMin;
  if (!holdsResolution_.exchange(true)) timeBeginPeriod(minPeriod);
  // The multimedia timer counts whole milliseconds from now; the nearest
  // one, since a wake up to a millisecond early counts as on time.
  // A longer delay than the timer takes wakes the player early, and it
  // arms again.
  int64_t ms = (dueUs - Now() + 500) / 1000;
  ms = std::max<int64_t>(ms, minPeriod);
  ms = std::min<int64_t>(ms, Caps().wPeriodMax);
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
    id = timeSetEvent(static_cast<UINT>(ms), minPeriod, Trampoline, 0,
                      TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
    if (id) *free = Slot{id, proc, user, false};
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
    // to a new timer, so it is killed only while it is still pending.
    if (!s->firing) timeKillEvent(id);
    *s = Slot{};
  }
  LeaveCriticalSection(&r.section);
}

int MusicTimer::Pending() {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  int n = 0;
  for (const Slot& s : r.slots) n += s.proc != nullptr;
  LeaveCriticalSection(&r.section);
  return n;
}
