// The music timer over the multimedia timer. Callbacks go through one
// trampoline that runs them inside a critical section and only for timers
// not yet killed, so a kill from another thread returns once no callback of
// that timer runs (the section is re-entrant: a callback may kill or create
// timers itself).
#include <windows.h>
#include <mmsystem.h>

#include "music/music_timer.h"

namespace {

struct Slot {
  UINT id;
  MusicTimerProc proc;
  void* user;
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

void CALLBACK Trampoline(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  for (Slot& s : r.slots)
    if (s.id == id && s.proc) {
      s.proc(id, s.user);
      break;
    }
  LeaveCriticalSection(&r.section);
}

}  // namespace

MusicTimer::MusicTimer() {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
    minPeriod_ = caps.wPeriodMin;
    maxPeriod_ = caps.wPeriodMax;
  }
}

MusicTimer::~MusicTimer() { Stop(); }

bool MusicTimer::Start(uint32_t periodMs, MusicTimerProc proc, void* user) {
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
    timeBeginPeriod(minPeriod_);
    // Created inside the section: its first callback waits until the slot
    // names it.
    id = timeSetEvent(periodMs, minPeriod_, Trampoline, 0, TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    if (id) {
      *free = Slot{id, proc, user};
    } else {
      timeEndPeriod(minPeriod_);
    }
  }
  LeaveCriticalSection(&r.section);
  current_.store(id, std::memory_order_release);
  return id != 0;
}

void MusicTimer::Stop() {
  uint32_t id = current_.exchange(0, std::memory_order_acq_rel);
  if (!id) return;
  Kill(id);
  timeEndPeriod(minPeriod_);
}

void MusicTimer::Kill(uint32_t id) {
  Registry& r = Timers();
  EnterCriticalSection(&r.section);
  for (Slot& s : r.slots)
    if (s.id == id && s.proc) s = Slot{};
  LeaveCriticalSection(&r.section);
  timeKillEvent(id);
}
