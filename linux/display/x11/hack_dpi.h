// Where the hack learns the screen's DPI, read from what X hands it:
// portable, so that the reading is tested without a server.
#pragma once

// The Xft.dpi resource in the text of the screen's resource database (as
// xrdb leaves it: lines "name:<tab>value"), rounded; 0 when it is not set
// to a number above 0.
int DpiFromResources(const char* resources);

// The DPI of `pixels` across `millimetres`, rounded; 0 when either is not
// above 0 (a monitor that does not know its size).
int DpiFromSize(int pixels, int millimetres);
