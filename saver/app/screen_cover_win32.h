// A black window over the monitors that full screen leaves alone: the
// display mode changes on the primary only, and the desktop must not show
// on the others while the saver runs there.
#pragma once

#include <windows.h>

// Covers the virtual screen but the primary monitor (where `owner`, the
// top-most saver window, shows the scene). Owned by it, so it goes when the
// owner goes; owned windows stay above their owner, hence the hole over the
// primary. Takes no activation; button presses and moves on it reach the
// owner as its own. Null when it cannot be made or there is only the
// primary (the saver then runs without it).
HWND CoverOtherMonitors(HWND owner);
