// The 8-bit display modes DirectDraw reported, kept for the whole process,
// and the choice of the mode for a buffer size.
#pragma once

#include <cstdint>

constexpr int kDibraMaxModes = 64;

struct ModeEntry {
  int32_t width;
  int32_t height;
};

struct DibraModeList {
  ModeEntry modes[kDibraMaxModes];
  int count;
};

extern DibraModeList DibraModes;

// Appends a reported mode when it has 8 bits per pixel and the list has
// room. Whether it was stored.
bool DibraAddMode(DibraModeList* list, int width, int height, int bitsPerPixel);

// The exact mode wherever it stands; else the smallest area at least as wide
// and as high (the earlier of equal areas); -1 when none fits.
int DibraFindMode(const DibraModeList& list, int width, int height);
