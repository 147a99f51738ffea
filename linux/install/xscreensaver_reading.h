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
   from, so that an edit can change exactly the bytes it means to. A line
   is read one at a time and dropped again, but for the list and
   "selected"; where its characters came from is kept as the few places
   where that stops being "the byte after the last one's" (an escape, a
   joined line), so that a file costs a few times its size, however it is
   written. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xss {

// A line as xscreensaver reads it (continued lines joined, escapes
// replaced), and for each character the bytes of the file it came from
// ([From(i), To(i)): two for an escape like "\n").
class Line {
 public:
  std::string text;
  size_t From(size_t i) const;
  size_t To(size_t i) const;
  void Clear() {
    text.clear();
    marks_.clear();
  }
  void Push(char c, size_t from, size_t to);
  void Reserve(size_t marks);

 private:
  // Where a character's bytes are not the one byte after the last's.
  struct Mark {
    uint32_t i, from, to;
  };
  std::vector<Mark> marks_;
  size_t lastTo_ = 0;
};

// A "name: value" line.
struct Setting {
  bool unparsable = false;  // no colon: the daemon says "unparsable line"; it counts as its text
  size_t lineStart = 0, lineEnd = 0;  // its bytes, the final newline included
  size_t colonEnd = 0;                // just after the ':'
  Line line;                          // the whole line, read
  size_t keyStart = 0, keyEnd = 0;    // the name: line.text[keyStart, keyEnd)
  size_t valueStart = 0, valueEnd = 0;  // the value, blanks around it stripped
  std::string Key() const { return line.text.substr(keyStart, keyEnd - keyStart); }
  std::string Value() const { return line.text.substr(valueStart, valueEnd - valueStart); }
  bool Named(const char* name) const;  // case aside; never an unparsable line
};

// The settings of a text one after another, as xscreensaver's reader finds
// them, lines that are not settings among them. error() is "" or what is
// wrong (then there are none).
class SettingReader {
 public:
  explicit SettingReader(const std::string& text);
  const std::string& error() const { return error_; }
  // Text: read, but where its characters came from is not kept (From, To
  // and colonEnd unknown). Full: all of it.
  enum class Read { Text, Full };
  bool Next(Setting* s, Read how);
  bool Again(Setting* s);  // the line just read once more, in full
  size_t lastLine() const { return lastLine_; }  // where the last line read starts

 private:
  const std::string& t_;
  std::string error_;
  size_t pos_ = 0, size_ = 1024, lastLine_ = 0, lastSize_ = 1024;
  std::vector<std::pair<size_t, size_t>> pieces_;  // (first byte, how many) of what a line read
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
std::string TrimEnd(std::string s);

// One entry of a programs value, as xscreensaver splits it: what stands
// between newlines, blank ones skipped. Indices into the setting's line.
struct Entry {
  uint32_t start, end;  // its text: no blank or newline at the start
  int32_t sepBefore = -1, sepAfter = -1;  // the newlines around it; -1: none
};

// A file read: its programs list (the last "programs") and its entries,
// its last "selected", and how many settings it has.
struct Parsed {
  std::string error;
  size_t count = 0;
  int programs = -1, selected = -1;  // which setting, counting from 0; -1: none
  Setting list, sel;
  std::vector<Entry> entries;
  size_t lastLine = 0;  // where the last line read starts
  std::string Text(const Entry& e) const { return list.line.text.substr(e.start, e.end - e.start); }
};

Parsed Parse(const std::string& text);

// The defaults' programs setting, as the app-defaults file names it
// ("*programs", "XScreenSaver.programs"): its raw value, or "" when none.
std::string DefaultsList(const std::string& defaults);

// What xscreensaver should take from a text after an edit: the settings of
// settingsFrom but its list, in order (with "selected" given another value
// when newSelected is set), and a list (or none): the entries of
// entriesFrom but those numbered in skip (from 0, in order), then extra
// when not empty. An entry's blanks at the end, which the shell that runs
// it drops, do not count.
struct Expected {
  const std::string* settingsFrom = nullptr;
  const Parsed* settingsParsed = nullptr;  // settingsFrom, parsed
  bool newSelected = false;
  std::string selectedValue;
  bool hasList = false;
  const Parsed* entriesFrom = nullptr;
  std::vector<int> skip;
  std::string extra;
};

// Whether text reads as expected; read a line at a time, side by side.
bool ReadsAs(const std::string& text, const Expected& expected);

// A number as the daemon reads one: blanks first; "0x" (or "0X") then a
// hexadecimal number, else a decimal one ("010" is ten, "3.0" no number),
// with a sign or not, blanks after it; a value above an int's
// range is cut to one, as the C library's scanf stores it. Anything else
// reads as 0.
int DaemonInteger(const std::string& value);

}  // namespace xss
