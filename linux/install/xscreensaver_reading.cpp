#include "xscreensaver_reading.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace xss {

namespace {

bool Stripped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void Line::Push(char c, size_t from, size_t to) {
  if (text.empty() || from != lastTo_ || to != from + 1)
    marks_.push_back({static_cast<uint32_t>(text.size()), static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
  text += c;
  lastTo_ = to;
}

void Line::Reserve(size_t marks) { marks_.reserve(marks); }

size_t Line::From(size_t i) const {
  // The last mark at or before i: the characters after it follow it byte by byte.
  auto m = std::upper_bound(marks_.begin(), marks_.end(), i, [](size_t k, const Mark& x) { return k < x.i; });
  --m;
  return m->i == i ? m->from : m->to + (i - m->i - 1);
}

size_t Line::To(size_t i) const {
  auto m = std::upper_bound(marks_.begin(), marks_.end(), i, [](size_t k, const Mark& x) { return k < x.i; });
  --m;
  return m->i == i ? m->to : m->to + (i - m->i);
}

bool Setting::Named(const char* name) const {
  const size_t n = std::strlen(name);
  return !unparsable && keyEnd - keyStart == n && strncasecmp(line.text.data() + keyStart, name, n) == 0;
}

SettingReader::SettingReader(const std::string& t) : t_(t) {
  if (t.find('\0') != std::string::npos) error_ = "it holds binary data";
}

// xscreensaver's reader takes a line in pieces of a buffer that grows by 1 KB for each piece
// after a line's first, and joins a piece to the next when its last two
// characters are a backslash and a newline, or when it did not end in a
// newline at all (dropping a backslash then in front of its last
// character); a backslash that ends what it read ends the text. Done here
// the same way, to the byte.
bool SettingReader::Again(Setting* s) {
  pos_ = lastLine_;
  size_ = lastSize_;
  return Next(s, Read::Full);
}

bool SettingReader::Next(Setting* s, Read how) {
  if (!error_.empty()) return false;
  const std::string& t = t_;
  while (pos_ < t.size()) {
    const size_t start = pos_;
    lastLine_ = start;
    lastSize_ = size_;
    // What fgets put into the buffer, as runs of the file's bytes: no copy.
    pieces_.clear();
    size_t n = 0;
    auto last = [&](size_t back) {  // the character back from the end (1: the last)
      for (size_t k = pieces_.size(); k-- > 0;) {
        if (back <= pieces_[k].second) return t[pieces_[k].first + pieces_[k].second - back];
        back -= pieces_[k].second;
      }
      return '\0';
    };
    auto drop = [&](size_t count) {
      n -= count;
      while (count > 0) {
        const size_t k = std::min(count, pieces_.back().second);
        pieces_.back().second -= k;
        count -= k;
        if (pieces_.back().second == 0) pieces_.pop_back();
      }
    };
    // fgets into the rest of a buffer: at most room characters, up to a newline.
    auto get = [&](size_t room) {
      if (pos_ >= t.size()) return false;
      const size_t from = pos_;
      const size_t cap = room < t.size() - pos_ ? room : t.size() - pos_;
      const void* nl = std::memchr(t.data() + pos_, '\n', cap);
      pos_ = nl ? static_cast<size_t>(static_cast<const char*>(nl) - t.data()) + 1 : pos_ + cap;
      if (pos_ > from) pieces_.emplace_back(from, pos_ - from);
      n += pos_ - from;
      return true;
    };
    get(size_ - 2);
    while (n > 2 && (last(1) != '\n' || last(2) == '\\')) {
      if (last(2) == '\\') drop(2);
      size_ += 1024;
      if (!get(size_ - n - 2)) break;
    }
    const bool full = how == Read::Full;
    Line& line = s->line;
    line.Clear();
    line.text.reserve(n);
    if (full) {
      size_t marks = pieces_.size() + 1;
      for (const auto& piece : pieces_)
        marks += static_cast<size_t>(std::count(t.begin() + piece.first, t.begin() + piece.first + piece.second, '\\'));
      line.Reserve(marks);
    }
    // The characters of the buffer one after another, and the byte each came from.
    size_t piece = 0, in = 0;
    auto next = [&](size_t* from) {
      while (in == pieces_[piece].second) ++piece, in = 0;
      *from = pieces_[piece].first + in++;
      return t[*from];
    };
    for (size_t i = 0; i < n; ++i) {
      size_t from;
      const char c = next(&from);
      if (c != '\\') {
        if (full)
          line.Push(c, from, from + 1);
        else
          line.text += c;
        continue;
      }
      if (i + 1 == n) break;
      size_t at;
      const char e = next(&at);
      const char r = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      if (full)
        line.Push(r, from, at + 1);
      else
        line.text += r;
      ++i;
    }
    const std::string& l = line.text;
    size_t a = 0, b = l.size();
    while (a < b && Stripped(l[a])) ++a;
    while (b > a && Stripped(l[b - 1])) --b;
    if (a == b || l[a] == '#' || l[a] == '!' || l[a] == ';') continue;
    size_t colon = a;
    while (colon < b && l[colon] != ':') ++colon;
    s->unparsable = colon == b;
    if (s->unparsable) colon = a - 1;  // the whole line is its text
    s->keyStart = a;
    s->keyEnd = s->unparsable ? a : colon;
    s->lineStart = start;
    s->lineEnd = pos_;
    s->colonEnd = !full ? 0 : colon + 1 == a ? line.From(a) : line.To(colon);
    s->valueStart = colon + 1;
    while (s->valueStart < b && Stripped(l[s->valueStart])) ++s->valueStart;
    s->valueEnd = b;
    return true;
  }
  return false;
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

namespace {

std::vector<Entry> Entries(const Setting& s) {
  std::vector<Entry> entries;
  const std::string& l = s.line.text;
  int lastSep = -1;
  size_t i = s.valueStart;
  while (i < s.valueEnd) {
    while (i < s.valueEnd && (l[i] == ' ' || l[i] == '\t' || l[i] == '\n')) {
      if (l[i] == '\n') lastSep = static_cast<int>(i);
      ++i;
    }
    Entry e;
    e.start = static_cast<uint32_t>(i);
    e.sepBefore = lastSep;
    while (i < s.valueEnd && l[i] != '\n') ++i;
    e.end = static_cast<uint32_t>(i);
    if (i < s.valueEnd) e.sepAfter = static_cast<int>(i);
    if (i == s.valueEnd) {
      // The last one's "\n" went with the blanks stripped off the value.
      size_t j = i;
      while (j < l.size() && IsBlank(l[j])) ++j;
      if (j < l.size() && l[j] == '\n' && s.line.To(j) - s.line.From(j) == 2) e.sepAfter = static_cast<int>(j);
    }
    entries.push_back(e);
    if (i < s.valueEnd) lastSep = static_cast<int>(i);
    ++i;
  }
  return entries;
}

// Whether the entry's text, blanks at its end aside, is want.
bool EntryIs(const std::string& line, const Entry& e, const char* want, size_t n) {
  size_t end = e.end;
  while (end > e.start && IsBlank(line[end - 1])) --end;
  return end - e.start == n && line.compare(e.start, n, want, n) == 0;
}

}  // namespace

Parsed Parse(const std::string& text) {
  Parsed p;
  SettingReader reader(text);
  p.error = reader.error();
  if (!p.error.empty()) return p;
  Setting s;
  // Where each character came from is kept for the list and "selected" only.
  for (; reader.Next(&s, SettingReader::Read::Text); ++p.count) {
    if (s.Named("programs")) {
      p.programs = static_cast<int>(p.count);
      reader.Again(&p.list);
    } else if (s.Named("selected")) {
      p.selected = static_cast<int>(p.count);
      reader.Again(&p.sel);
    }
  }
  p.lastLine = reader.lastLine();
  if (p.programs >= 0) p.entries = Entries(p.list);
  return p;
}

// The defaults' programs setting, as the app-defaults file names it
// ("*programs", "XScreenSaver.programs"): its raw value, or "" when none.
std::string DefaultsList(const std::string& defaults) {
  SettingReader reader(defaults);
  Setting s;
  bool found = false;
  size_t from = 0, end = 0;
  while (reader.Next(&s, SettingReader::Read::Full)) {
    const std::string k = s.Key();
    const size_t cut = k.find_last_of(".*");
    if (s.unparsable || (cut == std::string::npos ? k : k.substr(cut + 1)) != "programs") continue;
    found = true;
    from = s.colonEnd;
    end = s.lineEnd;
    if (end > s.lineStart && defaults[end - 1] == '\n') --end;
  }
  return found ? defaults.substr(from, end - from) : "";
}

bool ReadsAs(const std::string& text, const Expected& x) {
  const Parsed p = Parse(text);
  if (!p.error.empty() || (p.programs >= 0) != x.hasList) return false;
  // The settings, side by side, each side's list left out.
  SettingReader was(*x.settingsFrom), now(text);
  Setting a, b;
  int ia = -1, ib = -1;
  for (;;) {
    // Each side's list is passed over unread.
    using R = SettingReader::Read;
    if (ia + 1 == x.settingsParsed->programs && was.Next(&a, R::Text)) ++ia;
    const bool moreA = was.Next(&a, R::Text);
    ++ia;
    if (ib + 1 == p.programs && now.Next(&b, R::Text)) ++ib;
    const bool moreB = now.Next(&b, R::Text);
    ++ib;
    if (moreA != moreB) return false;
    if (!moreA) break;
    if (a.unparsable != b.unparsable) return false;
    if (a.line.text.compare(a.keyStart, a.keyEnd - a.keyStart, b.line.text, b.keyStart, b.keyEnd - b.keyStart) != 0)
      return false;
    if (x.newSelected && ia == x.settingsParsed->selected) {
      if (b.Value() != x.selectedValue) return false;
    } else if (a.line.text.compare(a.valueStart, a.valueEnd - a.valueStart, b.line.text, b.valueStart,
                                   b.valueEnd - b.valueStart) != 0) {
      return false;
    }
  }
  if (!x.hasList) return true;
  // The entries, side by side.
  size_t k = 0, skipped = 0;
  const std::vector<Entry>& want = x.entriesFrom->entries;
  const std::string& wl = x.entriesFrom->list.line.text;
  for (size_t i = 0; i < want.size(); ++i) {
    if (skipped < x.skip.size() && x.skip[skipped] == static_cast<int>(i)) {
      ++skipped;
      continue;
    }
    if (k == p.entries.size()) return false;
    const Entry& w = want[i];
    size_t wend = w.end;
    while (wend > w.start && IsBlank(wl[wend - 1])) --wend;
    if (!EntryIs(p.list.line.text, p.entries[k], wl.data() + w.start, wend - w.start)) return false;
    ++k;
  }
  if (!x.extra.empty()) {
    if (k == p.entries.size() || !EntryIs(p.list.line.text, p.entries[k], x.extra.data(), x.extra.size()))
      return false;
    ++k;
  }
  return k == p.entries.size();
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
