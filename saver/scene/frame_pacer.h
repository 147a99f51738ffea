// The frame window's schedule: when the next frame is due, how many frames
// a late one stands for, and how many frames were drawn in the last clean
// second. Portable: the platform is a Host type handed to each operation,
// which supplies the clock, the sleep, the GDI flush, the idle list, the
// frame timer, the drawing context and the window's OnFrame.
//
// A Host provides:
//   uint32_t Now();                    millisecond clock (timeGetTime)
//   void Flush();                      flush batched drawing (GdiFlush)
//   void Sleep(uint32_t ms);           alertable sleep (SleepEx)
//   bool BusyWait();                   wait for due times by spinning
//   int StateCode();                   sleep + 2 * pause of the window
//   bool InSizeMove();                 the window is in a size/move loop
//   bool HasApp();                     an application object exists
//   int AddIdle();  void RemoveIdle(); the window's idle entry
//   uint32_t SetFrameTimer(uint32_t ms);  timer identifier, or 0
//   void KillFrameTimer(uint32_t id);
//   Dc BeginFrame();  void EndFrame(Dc);  drawing context with the palette
//   int OnFrame(Dc, int skipped);      nonzero: the skipped count was taken
//
// All times are clock values compared as signed 32-bit numbers, so the
// schedule keeps working when the clock wraps.
#pragma once

#include <cstdint>

// a is earlier than b.
inline bool FrameBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

struct FramePacer {
  uint32_t timerId = 0;         // frame timer of timer mode; 0: none
  int32_t runWhileInactive = 0; // draw even while asleep or paused
  uint32_t period = 0;          // milliseconds; 0: frames stopped
  uint32_t startTime = 0;
  int32_t frameCount = 0;
  uint32_t timerInterval = 0;   // timer mode's interval; 0 in idle mode
  uint32_t nextDue = 0;
  uint32_t secondStart = 0;     // start of the current measuring second
  int32_t framesThisSecond = 0;
  int32_t frameRate = 0;        // frames of the last clean second
  int32_t rateInvalid = 0;      // the current second is not a clean measurement

  // Whole periods by which `now` is past the due time (0 when not past, or
  // without a period).
  int32_t Skipped(uint32_t now) const {
    if (period == 0 || FrameBefore(now, nextDue)) return 0;
    return static_cast<int32_t>((now - nextDue) / period);
  }

  // After a frame that took its skipped count: the schedule moves on by one
  // millisecond less than the skipped time per skipped frame.
  void TakeSkipped(int32_t skipped) { nextDue += static_cast<uint32_t>(skipped) * (period - 1); }

  // Counts a drawn frame into the measuring second; at each full second the
  // count is published unless the second was disturbed.
  void CountFrame(uint32_t now) {
    ++framesThisSecond;
    if (static_cast<int32_t>(now - secondStart) >= 1000) {
      secondStart += 1000;
      if (!rateInvalid) frameRate = framesThisSecond;
      rateInvalid = 0;
      framesThisSecond = 0;
    }
  }

  // A state change starts a new measuring second.
  void RestartRate(uint32_t now) {
    rateInvalid = 0;
    secondStart = now;
    framesThisSecond = 0;
  }

  // After a size/move loop: when two or more whole periods went by, the
  // schedule jumps over them instead of drawing them all.
  void ExitSizeMove(uint32_t now) {
    if (period == 0) return;
    if (!FrameBefore(now, nextDue)) {
      uint32_t whole = (now - nextDue) / period;
      if (whole >= 2) nextDue += whole * period;
    }
    rateInvalid = 1;
  }

  // Starts frames every `period` ms: from the idle list when no timer
  // interval is asked for and there is room, else from a timer of at least
  // the period. Returns whether frames now run.
  template <class Host>
  int Start(Host& host, uint32_t newPeriod, uint32_t interval, int whileInactive) {
    Stop(host);
    if (newPeriod == 0 && interval != 0) return 0;
    runWhileInactive = whileInactive;
    period = newPeriod;
    rateInvalid = 1;
    frameRate = 0;
    framesThisSecond = 0;
    frameCount = 0;
    if (interval == 0 && host.HasApp()) {
      timerInterval = 0;
      startTime = nextDue = secondStart = host.Now();
      if (host.AddIdle()) return 1;
    }
    uint32_t ms = interval > period ? interval : period;
    timerId = host.SetFrameTimer(ms);
    if (timerId != 0) {
      timerInterval = ms;
      startTime = nextDue = secondStart = host.Now();
      Tick(host);
    }
    return timerId != 0;
  }

  template <class Host>
  void Stop(Host& host) {
    if (timerId != 0) {
      host.KillFrameTimer(timerId);
      timerId = 0;
    }
    if (host.HasApp()) host.RemoveIdle();
    period = 0;
  }

  // Sleeps until the next due time (flushing batched drawing first), unless
  // the busy wait is asked for. Returns the clock afterwards.
  template <class Host>
  uint32_t WaitForDue(Host& host, bool busy) {
    uint32_t now = host.Now();
    if (!FrameBefore(now, nextDue)) return now;
    if (busy) {
      while (FrameBefore(now, nextDue)) now = host.Now();
      return now;
    }
    host.Flush();
    now = host.Now();
    if (FrameBefore(now, nextDue)) {
      host.Sleep(nextDue - now);
      now = host.Now();
    }
    return now;
  }

  // One idle call from the message pump: at most one frame, when it is due.
  template <class Host>
  void Idle(Host& host) {
    uint32_t now = WaitForDue(host, false);
    if (FrameBefore(now, nextDue)) return;
    if (!runWhileInactive && host.StateCode() != 0) {
      rateInvalid = 1;
      nextDue += period;
      return;
    }
    auto dc = host.BeginFrame();
    int32_t skipped = 0;
    if (period != 0) {
      skipped = Skipped(now);
      nextDue += period;
    }
    ++frameCount;
    CountFrame(now);
    if (host.OnFrame(dc, skipped)) TakeSkipped(skipped);
    host.EndFrame(dc);
  }

  // One tick of the frame timer: as many paced frames as fit before the
  // tick's deadline; a tick while the window sleeps only moves the schedule.
  template <class Host>
  void Tick(Host& host) {
    uint32_t now = host.Now();
    uint32_t deadline = now + timerInterval;
    if (!FrameBefore(now, deadline) || host.InSizeMove() ||
        (!runWhileInactive && host.StateCode() != 0)) {
      rateInvalid = 1;
      nextDue += period;
      return;
    }
    bool busy = host.BusyWait();
    auto dc = host.BeginFrame();
    now = host.Now();
    do {
      while (FrameBefore(now, nextDue)) now = WaitForDue(host, busy);
      int32_t skipped = Skipped(now);
      ++frameCount;
      nextDue += period;
      if (!runWhileInactive && host.StateCode() != 0) {
        rateInvalid = 1;
      } else {
        CountFrame(now);
        if (host.OnFrame(dc, skipped)) TakeSkipped(skipped);
        if (timerId == 0) break;  // frames were stopped from inside OnFrame
      }
      now = host.Now();
    } while (!FrameBefore(deadline, now));
    host.EndFrame(dc);
  }
};
