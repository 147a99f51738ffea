#include "xscreensaver_list.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// One character of a line as xscreensaver reads it, and the bytes of the
// file it came from ([from, to): two for an escape like "\n").
struct Char {
  char c;
  size_t from, to;
};
using Chars = std::vector<Char>;

std::string Str(Chars::const_iterator a, Chars::const_iterator b) {
  std::string s;
  for (; a != b; ++a) s += a->c;
  return s;
}

// A "name: value" line (continued lines joined, escapes replaced).
struct Setting {
  std::string key;
  size_t lineStart = 0, lineEnd = 0;  // its bytes, the final newline included
  size_t colonEnd = 0;                // just after the ':'
  Chars line;                         // the whole line, read
  size_t valueStart = 0, valueEnd = 0;  // the value, blanks around it stripped: line[valueStart, valueEnd)
  std::string Value() const { return Str(line.begin() + valueStart, line.begin() + valueEnd); }
};

bool Stripped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The settings of a file as xscreensaver's reader finds them. That reader
// takes a line in pieces of a buffer that grows by 1 KB for each piece
// after a line's first, and joins a piece to the next when its last two
// characters are a backslash and a newline, or when it did not end in a
// newline at all (dropping a backslash then in front of its last
// character); a backslash that ends what it read ends the text. Done here
// the same way, to the byte. Returns "" or what is wrong.
std::string ReadSettings(const std::string& t, std::vector<Setting>* out, bool strict,
                         size_t* lastLine = nullptr) {
  if (t.find('\0') != std::string::npos) return "it holds binary data";
  size_t pos = 0;
  int number = 1;
  size_t size = 1024;  // the buffer only grows, from line to line too
  while (pos < t.size()) {
    const int first = number;
    const size_t start = pos;
    if (lastLine) *lastLine = start;
    Chars buf;
    // fgets into the rest of a buffer: at most room characters, up to a newline.
    auto get = [&](size_t room) {
      if (pos >= t.size()) return false;
      for (size_t k = 0; pos < t.size() && k < room; ++k) {
        const char c = t[pos];
        buf.push_back({c, pos, pos + 1});
        ++pos;
        if (c == '\n') {
          ++number;
          break;
        }
      }
      return true;
    };
    get(size - 2);
    size_t n = buf.size();
    while (n > 2 && (buf[n - 1].c != '\n' || buf[n - 2].c == '\\')) {
      if (buf[n - 2].c == '\\') buf.resize(n -= 2);
      size += 1024;
      if (!get(size - n - 2)) break;
      n = buf.size();
    }
    Chars line;
    for (size_t i = 0; i < buf.size(); ++i) {
      if (buf[i].c != '\\') {
        line.push_back(buf[i]);
        continue;
      }
      if (i + 1 == buf.size()) break;
      const char e = buf[i + 1].c;
      line.push_back({e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e, buf[i].from, buf[i + 1].to});
      ++i;
    }
    size_t a = 0, b = line.size();
    while (a < b && Stripped(line[a].c)) ++a;
    while (b > a && Stripped(line[b - 1].c)) --b;
    if (a == b || line[a].c == '#' || line[a].c == '!' || line[a].c == ';') continue;
    size_t colon = a;
    while (colon < b && line[colon].c != ':') ++colon;
    if (colon == b) {
      if (strict) return "line " + std::to_string(first) + " is not a setting (name: value)";
      continue;
    }
    Setting s;
    s.key = Str(line.begin() + a, line.begin() + colon);
    s.lineStart = start;
    s.lineEnd = pos;
    s.colonEnd = line[colon].to;
    s.valueStart = colon + 1;
    while (s.valueStart < b && Stripped(line[s.valueStart].c)) ++s.valueStart;
    s.valueEnd = b;
    s.line = std::move(line);
    out->push_back(std::move(s));
  }
  return "";
}

// The last setting named name (case aside), as xscreensaver takes it; -1: none.
int Last(const std::vector<Setting>& settings, const char* name) {
  for (size_t i = settings.size(); i-- > 0;)
    if (strcasecmp(settings[i].key.c_str(), name) == 0) return static_cast<int>(i);
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimEnd(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

// One entry of a programs value, as xscreensaver splits it: what stands
// between newlines, blank ones skipped. Indices into the setting's line.
struct Entry {
  size_t start, end;  // its text: no blank or newline at the start
  int sepBefore = -1, sepAfter = -1;  // the newlines around it; -1: none
  std::string text;
};

std::vector<Entry> Entries(const Setting& s) {
  std::vector<Entry> entries;
  const Chars& l = s.line;
  int lastSep = -1;
  size_t i = s.valueStart;
  while (i < s.valueEnd) {
    while (i < s.valueEnd && (l[i].c == ' ' || l[i].c == '\t' || l[i].c == '\n')) {
      if (l[i].c == '\n') lastSep = static_cast<int>(i);
      ++i;
    }
    Entry e;
    e.start = i;
    e.sepBefore = lastSep;
    while (i < s.valueEnd && l[i].c != '\n') ++i;
    e.end = i;
    if (i < s.valueEnd) e.sepAfter = static_cast<int>(i);
    e.text = Str(l.begin() + e.start, l.begin() + e.end);
    if (i == s.valueEnd) {
      // The last one's "\n" went with the blanks stripped off the value.
      size_t j = i;
      while (j < l.size() && IsBlank(l[j].c)) ++j;
      if (j < l.size() && l[j].c == '\n' && l[j].to - l[j].from == 2) e.sepAfter = static_cast<int>(j);
    }
    entries.push_back(e);
    if (i < s.valueEnd) lastSep = static_cast<int>(i);
    ++i;
  }
  return entries;
}


// Whether the entry runs mipo-saver, wherever it is installed; and
// whether it is switched off.
bool IsOurs(const std::string& entry, bool* off) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < entry.size() && IsBlank(entry[i])) ++i;
  };
  blanks();
  *off = i < entry.size() && entry[i] == '-';
  if (*off) ++i;
  blanks();
  // A visual ("GL:").
  size_t j = i;
  while (j < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[j])) || entry[j] == '_' ||
                              entry[j] == '-'))
    ++j;
  if (j > i && j < entry.size() && entry[j] == ':') {
    i = j + 1;
    blanks();
  }
  // A name in quotes.
  if (i < entry.size() && entry[i] == '"') {
    const size_t close = entry.find('"', i + 1);
    if (close == std::string::npos) return false;
    i = close + 1;
    blanks();
  }
  size_t end = i;
  while (end < entry.size() && !IsBlank(entry[end])) ++end;
  const std::string program = entry.substr(i, end - i);
  const size_t slash = program.rfind('/');
  return (slash == std::string::npos ? program : program.substr(slash + 1)) == "mipo-saver";
}

std::string OurEntry() { return std::string("\"") + kListEntryName + "\"  " + kListEntryCommand; }

// A file read: its settings, and its programs list (the last "programs").
struct Parsed {
  std::string error;
  std::vector<Setting> settings;
  int programs = -1;
  std::vector<Entry> entries;
  size_t lastLine = 0;  // where the last line read starts
};

Parsed Parse(const std::string& text, bool strict = true) {
  Parsed p;
  p.error = ReadSettings(text, &p.settings, strict, &p.lastLine);
  if (!p.error.empty()) return p;
  p.programs = Last(p.settings, "programs");
  if (p.programs >= 0) p.entries = Entries(p.settings[p.programs]);
  return p;
}

// The defaults' programs setting, as the app-defaults file names it
// ("*programs", "XScreenSaver.programs"): its raw value, or "" when none.
std::string DefaultsList(const std::string& defaults) {
  std::vector<Setting> settings;
  ReadSettings(defaults, &settings, false);
  for (size_t i = settings.size(); i-- > 0;) {
    const std::string& k = settings[i].key;
    const size_t cut = k.find_last_of(".*");
    if ((cut == std::string::npos ? k : k.substr(cut + 1)) != "programs") continue;
    size_t end = settings[i].lineEnd;
    if (end > settings[i].lineStart && defaults[end - 1] == '\n') --end;
    return defaults.substr(settings[i].colonEnd, end - settings[i].colonEnd);
  }
  return "";
}

// The programs setting adding puts into a file that has none.
std::string CopiedList(const std::string& defaultsList) { return "programs:" + defaultsList + "\n"; }

std::string FileHeader(const std::string& defaultsPath) {
  return "# XScreenSaver Preferences File\n"
         "# Made by mipo-saver -install-xscreensaver from the list of hacks in\n"
         "# " + defaultsPath + "; every setting not named here follows that file.\n\n";
}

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

Reading Read(const Parsed& p) {
  Reading r;
  for (size_t i = 0; i < p.settings.size(); ++i)
    if (static_cast<int>(i) != p.programs) r.settings.emplace_back(p.settings[i].key, p.settings[i].Value());
  r.hasList = p.programs >= 0;
  for (const Entry& e : p.entries) r.entries.push_back(TrimEnd(e.text));
  return r;
}

// Whether text reads as expected.
bool ReadsAs(const std::string& text, const Reading& expected) {
  const Parsed p = Parse(text);
  return p.error.empty() && Read(p) == expected;
}

const char kUnsafe[] = "the list cannot be changed without changing how xscreensaver reads the rest of the file";

// Inserts our entry after the last entry of the list in p (of text).
std::string InsertEntry(const std::string& text, const Parsed& p) {
  const Setting& s = p.settings[p.programs];
  size_t at;
  std::string before, after;
  if (p.entries.empty()) {
    at = s.colonEnd;
    after = "\\n";
  } else {
    // After the "\n" that ends the last entry, when there is one; else
    // after the entry, with a "\n" of our own before ours.
    const Entry& last = p.entries.back();
    if (last.sepAfter >= 0) {
      at = s.line[last.sepAfter].to;
      after = "\\n";
    } else {
      at = s.line[s.valueEnd - 1].to;
      before = "\\n";
    }
  }
  // The reader drops a backslash and the character after it that end a
  // file without a final newline: ours then goes without its "\n".
  if (at == text.size()) after.clear();
  // A line ending in CR LF cannot go on in the next one: ours then
  // stands on the same line.
  const size_t eol = text.find('\n', at);
  const bool crlf = eol != std::string::npos && eol > 0 && text[eol - 1] == '\r';
  return text.substr(0, at) + before + (crlf ? " " : "\\\n\t\t\t\t") + OurEntry() + after + text.substr(at);
}

// The number in a "selected" value, when it is one; else false.
bool SelectedNumber(const std::string& v, long* n) {
  if (v.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *n = std::strtol(v.c_str(), &end, 10);
  return errno == 0 && end && *end == 0 && !IsBlank(v[0]);
}

}  // namespace

ListEdit AddToList(const std::string* file, const ListDefaults* defaults) {
  ListEdit edit;
  std::string text = file ? *file : "";
  Parsed p = Parse(text);
  if (!p.error.empty()) {
    edit.error = p.error;
    return edit;
  }
  edit.text = text;
  Reading expected = Read(p);
  if (p.programs < 0) {
    // xscreensaver takes the defaults' list: the file gets that list, then ours.
    const std::string list = defaults ? DefaultsList(defaults->text) : "";
    if (list.empty()) {
      edit.error = file ? "it has no programs list, and xscreensaver's defaults are not found"
                        : "there is no such file, and xscreensaver's defaults are not found "
                          "(is xscreensaver installed?)";
      return edit;
    }
    std::string with;
    if (!file) {
      with = FileHeader(defaults->path) + CopiedList(list);
      for (auto& kv : Read(Parse(with, false)).settings) expected.settings.push_back(kv);
    } else {
      // At the end; or, when the last line would take the list into it
      // (a backslash ends the file), before that line.
      with = text + CopiedList(list);
      const Parsed w = Parse(with);
      if (!w.error.empty() || w.programs < 0 || w.settings[w.programs].lineStart != text.size())
        with = text.substr(0, p.lastLine) + CopiedList(list) + text.substr(p.lastLine);
    }
    const Parsed w = Parse(with);
    if (!w.error.empty() || w.programs < 0 || w.entries.empty()) {
      edit.error = "it has no programs list, and the defaults' list cannot be copied into it";
      return edit;
    }
    expected.hasList = true;
    for (const Entry& e : w.entries) expected.entries.push_back(TrimEnd(e.text));
    text = with;
    p = w;
    edit.listCopied = true;
  }
  int number = 0;
  for (const Entry& e : p.entries) {
    ++number;
    bool off = false;
    if (IsOurs(e.text, &off)) {
      edit.entry = number;
      edit.switchedOff = off;
      return edit;  // a copied list always runs mipo-saver: never here
    }
  }
  const int selected = Last(p.settings, "selected");
  long n = 0;
  if (selected >= 0 && SelectedNumber(p.settings[selected].Value(), &n) && n >= number) {
    edit.error = "its selected: " + std::to_string(n) + " names no entry of the list (it has " +
                 std::to_string(number) + "), and adding one would make it name ours";
    return edit;
  }
  const std::string added = InsertEntry(text, p);
  expected.entries.push_back(OurEntry());
  // Read as before with ours added, and taking ours out gives the bytes back.
  if (!ReadsAs(added, expected) || RemoveFromList(&added, nullptr).text != text) {
    edit.error = kUnsafe;
    return edit;
  }
  edit.text = added;
  edit.changed = true;
  edit.entry = number + 1;
  return edit;
}

ListEdit RemoveFromList(const std::string* file, const ListDefaults* defaults) {
  ListEdit edit;
  if (!file) return edit;
  const Parsed p = Parse(*file);
  if (!p.error.empty()) {
    edit.error = p.error;
    return edit;
  }
  edit.text = *file;
  if (p.programs < 0) return edit;
  const Setting& s = p.settings[p.programs];
  Reading expected = Read(p);
  expected.entries.clear();
  std::vector<int> ours;  // their numbers, from 0
  std::vector<std::pair<size_t, size_t>> cuts;  // the bytes to take out, in order
  for (size_t k = 0; k < p.entries.size(); ++k) {
    const Entry& e = p.entries[k];
    bool off = false;
    if (!IsOurs(e.text, &off)) continue;
    ours.push_back(static_cast<int>(k));
    // Its text and the "\n" after it; the last one, with the "\n" before
    // it; the only one, all of it.
    size_t from, to;
    if (e.sepAfter >= 0) {
      from = e.sepBefore >= 0 ? s.line[e.sepBefore].to : s.colonEnd;
      to = s.line[e.sepAfter].to;
    } else {
      from = e.sepBefore >= 0 ? s.line[e.sepBefore].from : s.colonEnd;
      to = s.line[e.end - 1].to;
    }
    // Two of ours in a row may share a "\n".
    if (!cuts.empty() && from <= cuts.back().second)
      cuts.back() = {std::min(cuts.back().first, from), std::max(cuts.back().second, to)};
    else
      cuts.emplace_back(from, to);
  }
  std::string text = *file;
  for (size_t k = cuts.size(); k-- > 0;) text.erase(cuts[k].first, cuts[k].second - cuts[k].first);
  if (ours.empty()) return edit;
  for (const Entry& e : p.entries) {
    bool off = false;
    if (!IsOurs(e.text, &off)) expected.entries.push_back(TrimEnd(e.text));
  }

  // "selected" keeps naming its entry.
  const int selected = Last(p.settings, "selected");
  long n = 0;
  if (selected >= 0 && SelectedNumber(p.settings[selected].Value(), &n)) {
    long moved = n;
    for (int k : ours) {
      if (k == n) {
        moved = 0;
        edit.selectedMoved = true;
        break;
      }
      if (k < n) --moved;
    }
    if (moved != n) {
      const Setting& sel = p.settings[selected];
      // Before the list or after it: the list's edits moved it by their sum.
      size_t from = sel.line[sel.valueStart].from, to = sel.line[sel.valueEnd - 1].to;
      if (from > s.lineStart) {
        const size_t cut = file->size() - text.size();
        from -= cut;
        to -= cut;
      }
      const std::string number = std::to_string(moved);
      text.replace(from, to - from, number);
      expected.settings[selected < p.programs ? selected : selected - 1].second = number;
    }
  }
  if (!ReadsAs(text, expected)) {
    edit.error = kUnsafe;
    return edit;
  }
  edit.text = text;
  edit.changed = true;

  // The defaults' list that adding copied in, while it is still the very copy.
  const std::string list = defaults ? DefaultsList(defaults->text) : "";
  if (list.empty()) return edit;
  const std::string copy = CopiedList(list);
  const Parsed left = Parse(text);
  if (left.programs < 0) return edit;
  const Setting& l = left.settings[left.programs];
  if (text.compare(l.lineStart, l.lineEnd - l.lineStart, copy) != 0) return edit;
  std::string without = text;
  without.erase(l.lineStart, copy.size());
  Reading rest = expected;
  rest.hasList = false;
  rest.entries.clear();
  if (!ReadsAs(without, rest)) return edit;
  edit.text = without;
  edit.listGone = true;
  edit.noFile = without == FileHeader(defaults->path);
  return edit;
}

std::vector<std::string> XscreensaverDefaultsFiles() {
  return {"/etc/X11/app-defaults/XScreenSaver", "/usr/share/X11/app-defaults/XScreenSaver",
          "/usr/lib/X11/app-defaults/XScreenSaver"};
}

namespace {

std::string Errno() { return std::strerror(errno); }

// The whole file open at fd, or false with errno set.
bool ReadFd(int fd, std::string* text) {
  text->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buf, static_cast<size_t>(n));
  }
}

bool ReadWhole(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadFd(fd, text);
  const int e = errno;
  close(fd);
  errno = e;
  return ok;
}

// ~/.xscreensaver as found: whether it is there, where it really is (a
// link's target), its identity and its bytes.
struct Found {
  bool exists = false, link = false;
  std::string target;
  struct stat st {};
  std::string text;
  bool Same(const Found& o) const {
    return exists == o.exists && link == o.link && target == o.target &&
           (!exists || (st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                        st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
                        text == o.text));
  }
};

// "" or why the file cannot be read.
std::string Find(const std::string& path, Found* f) {
  *f = Found{};
  f->target = path;
  struct stat lst {};
  if (lstat(path.c_str(), &lst) != 0) return errno == ENOENT ? "" : Errno();
  if (S_ISLNK(lst.st_mode)) {
    f->link = true;
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) {
      if (errno != ENOENT) return Errno();
      char to[PATH_MAX] = {};
      const ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
      std::string where = n > 0 ? std::string(to, static_cast<size_t>(n)) : "?";
      if (!where.empty() && where[0] != '/') where = path.substr(0, path.rfind('/') + 1) + where;
      return "it is a link to " + where + ", which does not exist";
    }
    f->target = real;
  }
  const int fd = open(f->target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Errno();
  std::string why;
  if (fstat(fd, &f->st) != 0)
    why = Errno();
  else if (!S_ISREG(f->st.st_mode))
    why = "it is not a file";
  else if (!ReadFd(fd, &f->text))
    why = Errno();
  close(fd);
  f->exists = why.empty();
  return why;
}

std::string UserName(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : "uid " + std::to_string(uid);
}

// A new file beside path holding text with mode and group gid: its name,
// or "" with why set.
std::string MakeNew(const std::string& path, const std::string& text, mode_t mode, gid_t gid,
                    std::string* why) {
  std::string temp = path + ".mipo-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *why = Errno();
    return "";
  }
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (ok && left) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (!ok) *why = Errno();
  struct stat st {};
  if (ok && fstat(fd, &st) == 0 && st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0) {
    ok = false;
    *why = "cannot give the new file the old one's group (" + Errno() + ")";
  }
  if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
    ok = false;
    *why = Errno();
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    *why = Errno();
  }
  if (!ok) {
    unlink(temp.c_str());
    return "";
  }
  return temp;
}

// Moves a new file made beside path onto path; "" or why not.
std::string Replace(const std::string& temp, const std::string& path) {
  if (rename(temp.c_str(), path.c_str()) == 0) return "";
  const std::string why = Errno();
  unlink(temp.c_str());
  return why;
}

constexpr int kTries = 5;

}  // namespace

ListResult EditXscreensaverList(ListAction action, const std::string& home,
                                const std::vector<std::string>& defaultsFiles,
                                const ListHook& beforeReplace) {
  ListResult result;
  const std::string path = home + "/.xscreensaver";
  const std::string backup = path + ".bak-mipo";
  const std::string option = action == ListAction::Add ? "-install-xscreensaver" : "-uninstall-xscreensaver";
  auto fail = [&](const std::string& why) {
    result.message = "cannot change " + path + ": " + why + "; the file is unchanged";
    return result;
  };
  auto done = [&](const std::string& message) {
    result.ok = true;
    result.message = message;
    return result;
  };
  const std::string name = std::string("\"") + kListEntryName + "\"";

  ListDefaults defaults;
  for (const std::string& d : defaultsFiles)
    if (ReadWhole(d, &defaults.text)) {
      defaults.path = d;
      break;
    }
  const ListDefaults* haveDefaults = defaults.path.empty() ? nullptr : &defaults;

  for (int attempt = 1; attempt <= kTries; ++attempt) {
    Found found;
    std::string why = Find(path, &found);
    if (!why.empty()) return fail(why);

    // Only the owner edits it: a file written by root into another user's
    // home would be root's, which that user's xscreensaver may then not
    // read, nor its settings program save. Nothing is ever chowned.
    const uid_t me = geteuid();
    struct stat homeSt {};
    if (found.exists && found.st.st_uid != me)
      return fail("it belongs to " + UserName(found.st.st_uid) + ", not to " + UserName(me) + ": run mipo-saver " +
                  option + " as " + UserName(found.st.st_uid));
    if (!found.exists) {
      if (stat(home.c_str(), &homeSt) != 0) return fail(Errno());
      if (homeSt.st_uid != me && action == ListAction::Add)
        return fail("the folder belongs to " + UserName(homeSt.st_uid) + ", not to " + UserName(me) +
                    ": run mipo-saver " + option + " as " + UserName(homeSt.st_uid));
    }

    const std::string* file = found.exists ? &found.text : nullptr;
    const ListEdit edit = action == ListAction::Add ? AddToList(file, haveDefaults) : RemoveFromList(file, haveDefaults);
    if (!edit.error.empty()) return fail(edit.error);
    if (!edit.changed) {
      if (action == ListAction::Add)
        return done(name + " is already entry " + std::to_string(edit.entry) + " of the list in " + path +
                    (edit.switchedOff ? ", switched off (the \"-\" before it)" : "") + "; nothing changed");
      if (!found.exists)
        return done("there is no " + path + ", so no list to take " + name + " out of");
      return done(name + " is not in the list of hacks in " + path + "; nothing changed");
    }

    // The new file beside the one it replaces, with its mode and group.
    mode_t mode;
    gid_t gid;
    if (found.exists) {
      if (!(found.st.st_mode & S_IWUSR)) return fail("it is read-only");
      mode = found.st.st_mode & 07777;
      gid = found.st.st_gid;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0644 & ~mask;
      gid = getegid();
    }
    const bool removeFile = edit.noFile && !found.link;
    std::string temp;
    if (!removeFile) {
      temp = MakeNew(found.target, edit.text, mode, gid, &why);
      if (temp.empty()) return fail(why);
    }
    if (found.exists) {
      const std::string saved = MakeNew(backup, found.text, mode, gid, &why);
      if (saved.empty() || !(why = Replace(saved, backup)).empty()) {
        if (!temp.empty()) unlink(temp.c_str());
        return fail("cannot write " + backup + ": " + why);
      }
    }

    // xscreensaver-settings rewrites the whole file when it saves, and the
    // daemon and it take no lock on it: a save since we read it must not
    // be lost. Looking once more just before the rename narrows the window
    // in which such a save is lost to microseconds; without a lock nothing
    // can close it.
    if (beforeReplace) beforeReplace(attempt);
    Found now;
    if (!Find(path, &now).empty() || !now.Same(found)) {
      if (!temp.empty()) unlink(temp.c_str());
      continue;
    }
    if (removeFile) {
      if (unlink(found.target.c_str()) != 0) return fail(Errno());
    } else if (!found.exists) {
      // A file made meanwhile is never replaced.
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, found.target.c_str(), RENAME_NOREPLACE) != 0) {
        const int e = errno;
        why = std::strerror(e);
        if (e == EEXIST) {
          unlink(temp.c_str());
          continue;
        }
        if (e != EINVAL && e != ENOSYS) {
          unlink(temp.c_str());
          return fail(why);
        }
        // A file system without it: the look just above has to do.
        if (!(why = Replace(temp, found.target)).empty()) return fail(why);
      }
    } else if (!(why = Replace(temp, found.target)).empty()) {
      return fail(why);
    }

    const std::string select = " (xscreensaver-command -select " + std::to_string(edit.entry) + " shows it)";
    if (action == ListAction::Add && !found.exists)
      return done("made " + path + " from xscreensaver's defaults in " + defaults.path + " with " + name +
                  " as entry " + std::to_string(edit.entry) + select);
    if (action == ListAction::Add)
      return done("added " + name + (edit.listCopied ? " and the list of xscreensaver's defaults before it" : "") +
                  " to the list of hacks in " + path + " as entry " + std::to_string(edit.entry) + select +
                  "; the old file is " + backup);
    if (removeFile)
      return done("took " + name + " out: " + path + " held only what install had made, and is gone; the old file is " +
                  backup);
    return done("took " + name + (edit.listGone ? " and the copy of xscreensaver's defaults' list" : "") +
                " out of the list of hacks in " + path +
                (edit.selectedMoved ? "; it was the selected entry, so selected: now names the first" : "") +
                "; the old file is " + backup);
  }
  return fail("another program kept changing it meanwhile (" + std::to_string(kTries) + " tries)");
}
