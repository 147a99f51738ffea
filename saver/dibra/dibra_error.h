// Error reports of the Dibra graphics library: a negative code and a context
// text become one modal message box; the failing operation then returns its
// own failure value.
#pragma once

#include <cstddef>
#include <cstdint>

// Size, in bytes, of the buffer a report is composed into (NUL included).
constexpr size_t kDibraErrorTextSize = 384;

// The message for a negative code ("error" for unknown ones); null for 0 and
// positive codes.
const char* DibraErrorMessage(int32_t code);

// Whether the report of this code ends with the "tell the author" note.
bool DibraErrorHasNote(int32_t code);

// Composes "<context>: <message><note>" (UTF-8) into out, which holds size
// bytes. A context that is an integer resource id (MAKEINTRESOURCE) shows
// as "#<id>". A context too long for the buffer is cut at a character
// boundary so that the message and the note always stay whole. Returns the
// length written (without the NUL); 0 for codes that report nothing.
size_t DibraFormatError(int32_t code, const char* context, char* out, size_t size);

// Reports an error: does nothing for a code of 0 or more, else composes the
// text and hands it to the current sink, or when none is set to the
// platform's box (nothing is shown before the platform installed it).
void DibraError(int32_t code, const char* context);

// The seam through which reports leave the library. Tests install their own
// sink to record reports instead of showing boxes; a null sink restores the
// platform box. Returns the sink that was installed before.
using DibraErrorSink = void (*)(int32_t code, const char* context, const char* text);
DibraErrorSink DibraSetErrorSink(DibraErrorSink sink);

// Where the platform's box plugs in: the portable reporter calls nothing of
// the platform by itself.
void DibraSetErrorBox(DibraErrorSink box);

// Platform: shows a composed report. On Windows a modal box captioned
// "Dibra Error", owned by the active window, MB_OK | MB_ICONERROR.
void DibraShowErrorBox(const char* text);
// Platform: makes DibraShowErrorBox the reporter's box. The library's first
// initialisation does it; a program that reports before that calls it.
void DibraInstallErrorBox();
