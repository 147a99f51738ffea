// The part of the frame schedule's host (frame_pacer.h) that is the same
// for every front end that runs the schedule from a loop of its own (the
// Linux hack's, the browser's animation frames): no batched drawing to
// flush, no busy wait, no window state, size/move loop, idle list, frame
// timer or drawing context. A front end's host derives from it and adds
// the clock, the sleep and the frame:
//
//   struct MyHost : LoopFrameHost {
//     uint32_t Now();
//     void Sleep(uint32_t ms);
//     int OnFrame(int dc, int skipped);
//   };
#pragma once

#include <cstdint>

struct LoopFrameHost {
  void Flush() {}
  bool BusyWait() { return false; }
  // Drawing while the window is asleep or paused is the front end's
  // business: its host hides this when it has such a state.
  int StateCode() { return 0; }
  bool InSizeMove() { return false; }
  bool HasApp() { return true; }
  int AddIdle() { return 1; }
  void RemoveIdle() {}
  uint32_t SetFrameTimer(uint32_t) { return 0; }
  void KillFrameTimer(uint32_t) {}
  int BeginFrame() { return 0; }
  void EndFrame(int) {}
};
