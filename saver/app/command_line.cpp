#include "app/command_line.h"

#include <limits>

void ParseCommandLine(char* text, CommandLine* line) {
  *line = CommandLine{};
  if (text == nullptr) return;
  // An empty text has no argument; otherwise there is one more argument than
  // there are spaces.
  if (*text == '\0') return;
  char* start = text;
  for (char* p = text;; ++p) {
    const bool end = (*p == '\0');
    if (*p == ' ' || end) {
      *p = '\0';
      if (line->count < kArgSlots) line->args[line->count++] = start;
      if (end) break;
      start = p + 1;
    }
  }
}

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool SwitchIs(const char* arg, char letter) {
  if (arg == nullptr || arg[0] == '\0') return false;
  // A bare switch is the letter alone. After '-' or '/' the letter may carry
  // a ":value" (as in /c:1234 or /s:123), but never more letters (/sx).
  if (arg[0] == '-' || arg[0] == '/')
    return Lower(arg[1]) == Lower(letter) && arg[1] != '\0' && (arg[2] == '\0' || arg[2] == ':');
  return Lower(arg[0]) == Lower(letter) && arg[1] == '\0';
}

RunMode ChooseRunMode(const CommandLine& line) {
  if (line.count == 1 || SwitchIs(line.args[1], 'c')) return RunMode::Settings;
  if (SwitchIs(line.args[1], 'p') || SwitchIs(line.args[1], 'l')) return RunMode::Preview;
  if (SwitchIs(line.args[1], 's')) return RunMode::Saver;
  if (SwitchIs(line.args[1], 'a')) return RunMode::Password;
  return RunMode::None;
}

int64_t ReadHandleArgument(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (kLimit - digit) / 10) {
      value = kLimit;
      while (*p >= '0' && *p <= '9') ++p;
      break;
    }
    value = value * 10 + digit;
  }
  const int64_t v = static_cast<int64_t>(value);
  return negative ? -v : v;
}
