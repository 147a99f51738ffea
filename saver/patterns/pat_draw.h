// Drawing a pattern into a library instance's back buffer at once: lock,
// blit, unlock. Nothing is queued.
#pragma once

#include "patterns/pat_blit.h"

struct DIBRA;

// Draws nothing when the back buffer cannot be locked.
void PatDraw(DIBRA* instance, const DrawRequest& request);
