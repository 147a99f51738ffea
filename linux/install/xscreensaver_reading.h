/* Reading ~/.xscreensaver as xscreensaver's daemon reads it.

   The file is read line by line: a backslash just before a line's end
   joins the next line to it (not when a carriage return comes between),
   then "\n", "\r", "\t" stand for those characters and a backslash before
   any other character for that character; a line that, without its
   leading blanks, starts with "#", "!" or ";" says nothing, and the others
   are "name: value" (the name's case does not count; the last of a name
   wins). In the programs value the newlines separate the entries:

     programs:                         \
       "Some hack"   some-hack --root  \n\
     -               other --root      \n

   An entry is [-] [visual:] ["Name"] command; a leading "-" switches it
   off. xscreensaver-command -select N runs entry N, counting from 1,
   switched-off entries included, blank ones not; the file's "selected"
   names an entry counting from 0.

   What is read keeps, for every character, the bytes of the file it came
   from, so that an edit can change exactly the bytes it means to. */
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace xss {

// One character of a line as xscreensaver reads it, and the bytes of the
// file it came from ([from, to): two for an escape like "\n").
struct Char {
  char c;
  size_t from, to;
};
using Chars = std::vector<Char>;

std::string Str(Chars::const_iterator a, Chars::const_iterator b);

// A "name: value" line (continued lines joined, escapes replaced).
struct Setting {
  std::string key;
  size_t lineStart = 0, lineEnd = 0;  // its bytes, the final newline included
  size_t colonEnd = 0;                // just after the ':'
  Chars line;                         // the whole line, read
  size_t valueStart = 0, valueEnd = 0;  // the value, blanks around it stripped: line[valueStart, valueEnd)
  std::string Value() const { return Str(line.begin() + valueStart, line.begin() + valueEnd); }
};

// The key of a line that says nothing and is no setting (no colon): the
// daemon says "unparsable line" and goes on; the line counts as its text.
// No real key holds a NUL: a file with one is refused.
inline const std::string kUnparsable(1, '\0');

// The settings of text as xscreensaver's reader finds them, lines that are
// not settings among them (kUnparsable). Returns "" or what is wrong.
std::string ReadSettings(const std::string& text, std::vector<Setting>* out, size_t* lastLine = nullptr);

// The last setting named name (case aside), as xscreensaver takes it; -1: none.
int Last(const std::vector<Setting>& settings, const char* name);

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
std::string TrimEnd(std::string s);

// One entry of a programs value, as xscreensaver splits it: what stands
// between newlines, blank ones skipped. Indices into the setting's line.
struct Entry {
  size_t start, end;  // its text: no blank or newline at the start
  int sepBefore = -1, sepAfter = -1;  // the newlines around it; -1: none
  std::string text;
};

std::vector<Entry> Entries(const Setting& s);

// A file read: its settings, and its programs list (the last "programs").
struct Parsed {
  std::string error;
  std::vector<Setting> settings;
  int programs = -1;
  std::vector<Entry> entries;
  size_t lastLine = 0;  // where the last line read starts
};

Parsed Parse(const std::string& text);

// The defaults' programs setting, as the app-defaults file names it
// ("*programs", "XScreenSaver.programs"): its raw value, or "" when none.
std::string DefaultsList(const std::string& defaults);

// What xscreensaver takes from a file: every setting but the list, in
// order, and the list's entries. An entry's blanks at the end, which the
// shell that runs it drops, do not count: the last entry has none (they
// are stripped with the value's), and gets some when ours follows it.
struct Reading {
  std::vector<std::pair<std::string, std::string>> settings;
  bool hasList = false;
  std::vector<std::string> entries;
  bool operator==(const Reading& o) const {
    return settings == o.settings && hasList == o.hasList && entries == o.entries;
  }
};

Reading Read(const Parsed& p);

// Whether text reads as expected.
bool ReadsAs(const std::string& text, const Reading& expected);

// A number as the daemon reads one: blanks first; "0x" (or "0X") then a
// hexadecimal number, else a decimal one ("010" is ten, "3.0" no number),
// with a sign or not, blanks after it; a value above an int's
// range is cut to one, as the C library's scanf stores it. Anything else
// reads as 0.
int DaemonInteger(const std::string& value);

}  // namespace xss
