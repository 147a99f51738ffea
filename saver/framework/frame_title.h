// The frame window's title: its base title followed by the state it is in,
// and the test that tells such a title from any other.
#pragma once

#include <cstddef>

// Writes "<title> (Pause)", "<title> (Sleep)" or "<title>" into out (size
// characters, at least 1), cutting the title, never the suffix, when it does
// not fit.
void FormatFrameTitle(wchar_t* out, size_t size, const wchar_t* title, int sleep, int pause);

// True when text is a title FormatFrameTitle writes for `title` in any state
// (running, asleep or paused): another program looking for a running frame
// window finds it whatever it is doing.
bool IsFrameTitle(const wchar_t* text, const wchar_t* title);
