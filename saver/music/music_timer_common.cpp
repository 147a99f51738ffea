// What the music timers other than the multimedia one (which raises and
// releases the timer resolution besides) do alike: nothing to set up, and
// stopping kills the current timer. Linked with each of them.
#include "music/music_timer.h"

MusicTimer::MusicTimer() = default;

MusicTimer::~MusicTimer() { Stop(); }

void MusicTimer::Stop() {
  uint32_t id = current_.exchange(0, std::memory_order_acq_rel);
  if (id) Kill(id);
}
