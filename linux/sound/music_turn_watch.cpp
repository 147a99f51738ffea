/*
 * Calls a turn stale once holder and mark stay unchanged long enough; unsigned subtraction
 * survives clock wrap.
 */
#include "music_turn_watch.h"

bool TurnWatch::ShouldTake(unsigned long holder, std::optional<uint32_t> mark, uint32_t nowMs) {
  if (!holder) {
    holder_ = 0;
    return true;
  }
  if (holder != holder_ || mark != mark_) {
    holder_ = holder;
    mark_ = mark;
    since_ = nowMs;
    return false;
  }
  return nowMs - since_ >= kTurnStaleMs;
}
