// The music timer of the hack runs on the sound's own clock: whoever renders
// the audio calls MusicClockTick once for every millisecond of samples it
// produces, and each live timer's callback fires from there, on the
// rendering thread. The music is then placed in the sound to the
// millisecond, however the rendering thread itself is scheduled.
#pragma once

#include <cstdint>

// One millisecond of sound has been rendered: fires every timer whose
// period is up. Timers created by a callback first fire a period later.
void MusicClockTick();

// Where the millisecond boundaries fall in a stream of `rate` samples a
// second: the number of samples from millisecond `ms` to `ms + 1`, so that
// millisecond n ends at sample floor(n * rate / 1000).
inline uint32_t SamplesInMillisecond(uint64_t ms, uint32_t rate) {
  return static_cast<uint32_t>((ms + 1) * rate / 1000 - ms * rate / 1000);
}
