// The two ways the Windows music timer sleeps until a due time.
//
// kHighResolution: a high-resolution waitable timer (Windows 10 1803 and
// later), watched by one waiter thread that makes the callbacks. It wakes
// on time without raising the system timer resolution, which would make
// the whole machine tick every millisecond while the music plays.
// kMultimedia: a one-shot multimedia timer, with the resolution raised to
// the timer device's shortest period from the first Start to Stop. Chosen
// where no high-resolution waitable timer can be made, and under Wine,
// where the multimedia timer comes late less often (a waitable timer's
// expiry goes through the Wine server, which comes late under load).
#pragma once

enum class MusicTimerPath { kMultimedia, kHighResolution };

// The path this system gets unless one is forced; decided once.
MusicTimerPath MusicTimerDetectedPath();
// The path of timers created from now on.
MusicTimerPath MusicTimerPathInUse();
// For tests: timers created from now on take `path`. False, and nothing
// changes, while any timer is pending or when the path cannot be had here.
bool MusicTimerForcePath(MusicTimerPath path);
