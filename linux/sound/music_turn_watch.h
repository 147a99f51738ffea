// How the hacks of one display share the music turn without locking the
// server: the hack that holds the turn (the selection's owner) writes an
// alive mark, a count, on its selection window every kTurnMarkEveryMs; a
// hack waiting for the turn looks every kTurnLookEveryMs, remembers the
// holder and its mark, and when neither has changed for kTurnStaleMs by
// its own clock, the holder has stopped running (stopped, swapped out,
// held in a debugger) and the turn is taken from it. Holder and mark are
// compared, never clocks: the hacks of a display may run on different
// machines.
#pragma once

#include <cstdint>
#include <optional>

constexpr uint32_t kTurnMarkEveryMs = 500;
constexpr uint32_t kTurnLookEveryMs = 500;
constexpr uint32_t kTurnStaleMs = 5000;

class TurnWatch {
 public:
  // One look at the turn, at nowMs (a millisecond clock that may wrap):
  // the holder's window (0: nobody holds the turn) and the mark on it
  // (none: the window has none, or is gone). True when this hack should
  // take the turn: nobody holds it, or the holder has shown no sign of
  // running for kTurnStaleMs.
  bool ShouldTake(unsigned long holder, std::optional<uint32_t> mark, uint32_t nowMs);

 private:
  unsigned long holder_ = 0;
  std::optional<uint32_t> mark_;
  uint32_t since_ = 0;  // when holder_ and mark_ were first seen as they are
};
