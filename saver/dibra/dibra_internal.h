// Library-wide state and the portable steps shared by the platform back
// ends: the routine table, the instance table, geometry and row copies.
#pragma once

#include <cstdint>

#include "dibra/dibra.h"

// Lock, unlock and present of the current back end.
struct DibraRoutines {
  int (*lock)(DIBRA* instance);
  void (*unlock)(DIBRA* instance);
  int (*present)(DibraDC dc, int x, int y, int w, int h, DIBRA* instance, int xs, int ys);
};

// The back end in use: set together by the platform whenever it changes.
extern DibraRoutines DibraCurrent;
extern DibraBackEnd DibraKind;
extern int DibraUseCount;

// One registered instance; the saved copy belongs to full-screen mode.
struct InstanceSlot {
  DIBRA* instance;  // null: free slot
  DibraRect saved;
  int32_t savedPitch;
  uint8_t* savedPixels;
  int32_t videoMemory;
};

// Between DibraInit and DibraEnd.
inline bool DibraInitialised(const DIBRA* instance) {
  return instance && instance->self == instance;
}

extern InstanceSlot* DibraSlots;
extern int DibraSlotCount;

enum class DibraRegistration { Failed, Already, New };

// Registration: an instance already present is reported as such; otherwise
// the last free slot found is used, or the table grows by one zeroed slot.
DibraRegistration DibraRegister(DIBRA* instance);
// Clears every slot that holds the instance (freeing saved pixels), then
// trims the table after the last slot still in use. Whether it was found.
bool DibraUnregister(DIBRA* instance);

// Sets clip, pitch, row step and top-row offset from the header, the size
// and the direction.
void DibraRecomputeRows(DIBRA* instance);
// The same for a DIB section: first the size and direction come from the
// header, and the bits are the section's pixels.
void DibraRecomputeFromSection(DIBRA* instance, uint8_t* sectionBits);
// The same for a DirectDraw surface: no bits until it is locked, rows top
// down.
void DibraRecomputeForSurface(DIBRA* instance);

// The lock and unlock of the GDI back ends: nothing to do.
int DibraLockAlways(DIBRA* instance);
void DibraUnlockNothing(DIBRA* instance);

// Width rounded up to a multiple of 4: the row size of an 8-bit GDI buffer.
inline int32_t DibraRowSize(int32_t width) { return ((8 * width + 31) / 32) * 4; }

// Copies the picture of a bottom-up buffer into a new bottom-up buffer of
// another size, keeping its top-left corner in place.
void DibraKeepPicture(const uint8_t* oldBits, int oldWidth, int oldHeight, uint8_t* newBits,
                      int newWidth, int newHeight);

// The rectangle cut to (0, 0, width, height); empty rectangles may come out
// with right <= left or bottom <= top.
inline DibraRect DibraClipRect(DibraRect r, int width, int height) {
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > width) r.right = width;
  if (r.bottom > height) r.bottom = height;
  return r;
}

// Fills height rows of width bytes, pitch apart, with value.
void DibraFillRows(uint8_t* bits, int width, int height, int pitch, uint8_t value);

// Writes the view's rows bottom row first, each padded to a multiple of 4
// bytes: the pixel part of a packed DIB.
void DibraPackBottomUp(const SurfaceView& view, uint8_t* out);
