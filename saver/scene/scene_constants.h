// The scene's fixed numbers, written once for every front end that runs it
// (the Windows saver, the Linux hack) and for the programs that measure it.
#pragma once

#include <cstdint>

// The archive's patterns the scene draws: numbers 0..26.
constexpr int kScenePatterns = 27;
// A frame every 25 ms: 40 frames a second.
constexpr uint32_t kFramePeriodMs = 25;
// The item and flake arrays; the number of items in play is bounded to the
// item array.
constexpr int kSceneItems = 100;
constexpr int kSceneFlakes = 100;
// Items in play when nothing else is asked for, and the numbers a person
// may choose (the settings dialog, the hack's -objects).
constexpr int kSceneDefaultItems = 31;
constexpr int kSceneItemsMin = 10;
constexpr int kSceneItemsMax = 50;
