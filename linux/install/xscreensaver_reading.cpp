#include "xscreensaver_reading.h"

#include <strings.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace xss {

namespace {

bool Stripped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string Str(Chars::const_iterator a, Chars::const_iterator b) {
  std::string s;
  for (; a != b; ++a) s += a->c;
  return s;
}

// xscreensaver's reader takes a line in pieces of a buffer that grows by 1 KB for each piece
// after a line's first, and joins a piece to the next when its last two
// characters are a backslash and a newline, or when it did not end in a
// newline at all (dropping a backslash then in front of its last
// character); a backslash that ends what it read ends the text. Done here
// the same way, to the byte. Returns "" or what is wrong.
std::string ReadSettings(const std::string& t, std::vector<Setting>* out, size_t* lastLine) {
  if (t.find('\0') != std::string::npos) return "it holds binary data";
  size_t pos = 0;
  int number = 1;
  size_t size = 1024;  // the buffer only grows, from line to line too
  while (pos < t.size()) {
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
    Setting s;
    if (colon == b) {
      // The daemon says "unparsable line" and goes on: kept, as a line
      // whose text must read the same after an edit.
      s.key = kUnparsable;
      colon = a - 1;
    } else {
      s.key = Str(line.begin() + a, line.begin() + colon);
    }
    s.lineStart = start;
    s.lineEnd = pos;
    s.colonEnd = colon + 1 == a ? line[a].from : line[colon].to;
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


std::string TrimEnd(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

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


Parsed Parse(const std::string& text) {
  Parsed p;
  p.error = ReadSettings(text, &p.settings, &p.lastLine);
  if (!p.error.empty()) return p;
  p.programs = Last(p.settings, "programs");
  if (p.programs >= 0) p.entries = Entries(p.settings[p.programs]);
  return p;
}

// The defaults' programs setting, as the app-defaults file names it
// ("*programs", "XScreenSaver.programs"): its raw value, or "" when none.
std::string DefaultsList(const std::string& defaults) {
  std::vector<Setting> settings;
  ReadSettings(defaults, &settings);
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

int DaemonInteger(const std::string& value) {
  // Blanks first: every byte up to a space, and (as a signed char) every
  // byte from 0x80 on.
  size_t i = 0;
  while (i < value.size() && static_cast<signed char>(value[i]) <= ' ') ++i;
  const bool hex = value.compare(i, 2, "0x") == 0 || value.compare(i, 2, "0X") == 0;
  const std::string t = value.substr(hex ? i + 2 : i);
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  size_t k = 0;
  while (k < t.size() && space(t[k])) ++k;
  bool minus = false;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) minus = t[k++] == '-';
  const int base = hex ? 16 : 10;
  if (hex && t.compare(k, 2, "0x") == 0 && k + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[k + 2])))
    k += 2;
  auto digit = [&](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // As strtol (strtoul for hexadecimal) takes it: held at the ends of a
  // long, then cut to the int it is stored in.
  const size_t first = k;
  unsigned long long magnitude = 0;
  bool over = false;
  for (; k < t.size() && digit(t[k]) >= 0; ++k) {
    if (magnitude > (ULLONG_MAX - digit(t[k])) / base) over = true;
    if (!over) magnitude = magnitude * base + digit(t[k]);
  }
  if (k == first) return 0;
  while (k < t.size() && space(t[k])) ++k;
  if (k < t.size()) return 0;  // more than a number: the daemon says so, and takes 0
  if (hex) {
    const unsigned long u = over || magnitude > ULONG_MAX ? ULONG_MAX : minus ? 0 - static_cast<unsigned long>(magnitude)
                                                                               : static_cast<unsigned long>(magnitude);
    return static_cast<int>(static_cast<unsigned int>(u));
  }
  long l;
  if (minus)
    l = over || magnitude > static_cast<unsigned long long>(LONG_MAX) + 1 ? LONG_MIN
                                                                          : static_cast<long>(0 - magnitude);
  else
    l = over || magnitude > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX : static_cast<long>(magnitude);
  return static_cast<int>(static_cast<unsigned int>(l));
}

}  // namespace xss
