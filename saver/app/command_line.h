// The screen-saver command line: splitting it into arguments, testing a
// switch, and choosing the run mode from the first argument.
#pragma once

#include <cstdint>

constexpr int kArgSlots = 5;  // slot 0: program name; slots 1..4: arguments

struct CommandLine {
  int count = 1;                   // 1 + the number of arguments found, at most 5
  const char* args[kArgSlots] = {"Miposv3.scr", "", "", "", ""};
};

// Cuts `text` in place at every single space; each space ends the current
// argument, so two spaces give an empty argument and a trailing space an
// empty last one. The first four arguments go to slots 1..4, later ones are
// ignored. A null text counts as empty.
void ParseCommandLine(char* text, CommandLine* line);

// True when the argument is the switch `letter`, ignoring ASCII case: the
// bare letter, or '-' or '/' and the letter, optionally followed by ':' and
// anything. /s, -S, /s:123 and s match 's'; sx and /sx do not.
bool SwitchIs(const char* arg, char letter);

enum class RunMode { Settings, Preview, Saver, Password, None };

RunMode ChooseRunMode(const CommandLine& line);

// The preview's parent handle: a signed decimal number, leading blanks and a
// sign allowed, reading stops at the first non-digit; no digits give 0.
// Values beyond 64 bits saturate instead of overflowing.
int64_t ReadHandleArgument(const char* text);
