#include "xscreensaver_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// One "name: value" line (continued lines joined) of a resource file:
// byte offsets into the text, the value running from valueStart to end
// (the final newline, or the end of the text).
struct Resource {
  std::string name;
  size_t valueStart = 0, end = 0;
};

// One entry of a programs value: its bytes run from start (just after the
// previous entry's "\n", or the value's start) to sepEnd (just after its own
// "\n"; the value's end when it has none).
struct Entry {
  size_t start = 0, sepEnd = 0;
  bool separated = false;
  std::string text;  // continuations removed
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '*' || c == '_' || c == '-';
}

// The resources of a file, as xscreensaver reads them: a line whose last
// character is a backslash goes on in the next; blank lines and lines
// starting with "#" or "!" say nothing. Returns "" or what is wrong.
std::string ParseResources(const std::string& text, std::vector<Resource>* out) {
  if (text.find('\0') != std::string::npos) return "it holds binary data";
  size_t pos = 0;
  int line = 1;
  while (pos < text.size()) {
    const int first = line;
    // The logical line: [pos, end).
    size_t end = pos;
    for (;;) {
      size_t nl = text.find('\n', end);
      if (nl == std::string::npos) {
        end = text.size();
        break;
      }
      if (nl > end && text[nl - 1] == '\\') {
        ++line;
        end = nl + 1;
        continue;
      }
      end = nl;
      break;
    }
    // Its name, continuations skipped.
    size_t i = pos;
    auto skipBlanks = [&] {
      while (i < end && (IsBlank(text[i]) || (text[i] == '\\' && i + 1 < end && text[i + 1] == '\n')))
        i += text[i] == '\\' ? 2 : 1;
    };
    skipBlanks();
    if (i < end && text[i] != '#' && text[i] != '!' && text[i] != '\n') {
      std::string name;
      while (i < end && text[i] != ':') {
        if (text[i] == '\\' && i + 1 < end && text[i + 1] == '\n')
          i += 2;
        else
          name += text[i++];
      }
      name = Trim(name);
      bool good = i < end && !name.empty();
      for (char c : name) good = good && NameChar(c);
      if (!good) return "line " + std::to_string(first) + " is not a setting (name: value)";
      out->push_back(Resource{name, i + 1, end});
    }
    pos = end + 1;
    ++line;
  }
  return "";
}

// The one resource whose last name part is "programs" (also "*programs",
// "XScreenSaver.programs"). Null when there is none; error when several.
const Resource* FindPrograms(const std::vector<Resource>& resources, std::string* error) {
  const Resource* found = nullptr;
  for (const Resource& r : resources) {
    const size_t cut = r.name.find_last_of(".*");
    const std::string last = cut == std::string::npos ? r.name : r.name.substr(cut + 1);
    if (last != "programs") continue;
    if (found) {
      *error = "it has more than one programs list";
      return nullptr;
    }
    found = &r;
  }
  return found;
}

std::vector<Entry> SplitEntries(const std::string& text, const Resource& r) {
  std::vector<Entry> entries;
  Entry cur;
  cur.start = r.valueStart;
  for (size_t i = r.valueStart; i < r.end;) {
    const char c = text[i];
    if (c == '\\' && i + 1 < r.end) {
      const char next = text[i + 1];
      i += 2;
      if (next == '\n') continue;  // the line goes on
      if (next == 'n') {
        cur.sepEnd = i;
        cur.separated = true;
        entries.push_back(cur);
        cur = Entry{};
        cur.start = i;
        continue;
      }
      cur.text += c;
      cur.text += next;
      continue;
    }
    cur.text += c;
    ++i;
  }
  if (!Trim(cur.text).empty()) {
    cur.sepEnd = r.end;
    entries.push_back(cur);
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

// Our entry's text, in the layout of xscreensaver's own lists, without
// the "\n" that ends it.
std::string EntryBody() {
  return std::string("\t\t\t\t\"") + kListEntryName + "\"  " + kListEntryCommand + "\t\t\t    ";
}

// Parses the file and finds its programs list; error set when it cannot.
struct Parsed {
  std::string error;
  const Resource* programs = nullptr;
  std::vector<Resource> resources;
  std::vector<Entry> entries;
};

void Parse(const std::string& text, Parsed* p) {
  p->error = ParseResources(text, &p->resources);
  if (!p->error.empty()) return;
  p->programs = FindPrograms(p->resources, &p->error);
  if (p->programs) p->entries = SplitEntries(text, *p->programs);
}

// An edit of the file as it is, carrying the parse's error if any.
ListEdit Unedited(const std::string& file, const Parsed& p) {
  ListEdit edit;
  edit.error = p.error;
  if (p.error.empty()) edit.text = file;
  return edit;
}

}  // namespace

std::string UserFileFromDefaults(const std::string& defaults, const std::string& defaultsPath,
                                 std::string* error) {
  Parsed p;
  Parse(defaults, &p);
  if (p.error.empty() && !p.programs) p.error = "it has no programs list";
  if (!p.error.empty()) {
    *error = defaultsPath + ": " + p.error;
    return "";
  }
  return "# XScreenSaver Preferences File\n"
         "# Made by mipo-saver -install-xscreensaver from the list of hacks in\n"
         "# " + defaultsPath + "; every setting not named here follows that file.\n\n"
         "programs:" + defaults.substr(p.programs->valueStart, p.programs->end - p.programs->valueStart) +
         "\n";
}

ListEdit AddToList(const std::string& file, const std::string* defaults) {
  Parsed p;
  Parse(file, &p);
  ListEdit edit = Unedited(file, p);
  if (!edit.error.empty()) return edit;
  if (!p.programs) {
    // xscreensaver takes the defaults' list: the file gets that list, then ours.
    if (!defaults) {
      edit.error = "it has no programs list, and xscreensaver's defaults are not found";
      return edit;
    }
    Parsed d;
    Parse(*defaults, &d);
    if (!d.error.empty() || !d.programs) {
      edit.error = "it has no programs list, and xscreensaver's defaults have none to copy";
      return edit;
    }
    std::string text = file;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "programs:" + defaults->substr(d.programs->valueStart, d.programs->end - d.programs->valueStart) +
            "\n";
    edit = AddToList(text, nullptr);
    edit.changed = true;
    return edit;
  }
  int number = 0;
  const Entry* last = nullptr;
  for (const Entry& e : p.entries) {
    if (Trim(e.text).empty()) continue;
    ++number;
    last = &e;
    bool off = false;
    if (IsOurs(e.text, &off)) {
      edit.entry = number;
      edit.switchedOff = off;
      return edit;
    }
  }
  size_t at = p.programs->valueStart;
  std::string insert = "\\\n" + EntryBody() + "\\n";
  if (last) {
    at = last->sepEnd;
    if (!last->separated) insert = "\\n" + insert;
  }
  edit.text = file.substr(0, at) + insert + file.substr(at);
  edit.changed = true;
  edit.entry = number + 1;
  return edit;
}

ListEdit RemoveFromList(const std::string& file) {
  Parsed p;
  Parse(file, &p);
  ListEdit edit = Unedited(file, p);
  if (!edit.error.empty()) return edit;
  // From the last to the first, so that the earlier offsets stay right.
  for (size_t k = p.entries.size(); k-- > 0;) {
    bool off = false;
    const Entry& e = p.entries[k];
    if (!IsOurs(e.text, &off)) continue;
    edit.text.erase(e.start, e.sepEnd - e.start);
    edit.changed = true;
  }
  return edit;
}

std::vector<std::string> XscreensaverDefaultsFiles() {
  return {"/etc/X11/app-defaults/XScreenSaver", "/usr/share/X11/app-defaults/XScreenSaver",
          "/usr/lib/X11/app-defaults/XScreenSaver"};
}

namespace {

std::string Errno() { return std::strerror(errno); }

// The whole file, or false with errno set.
bool ReadWhole(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Replaces path with text through a new file beside it, so that the old
// file stays whole until the new one is. "" or why it failed.
std::string WriteWhole(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path + ".mipo-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return Errno();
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
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  std::string why = ok ? "" : Errno();
  if (close(fd) != 0 && ok) {
    ok = false;
    why = Errno();
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = Errno();
  }
  if (!ok) unlink(temp.c_str());
  return why;
}

}  // namespace

ListResult EditXscreensaverList(ListAction action, const std::string& home,
                                const std::vector<std::string>& defaultsFiles) {
  ListResult result;
  const std::string path = home + "/.xscreensaver";
  const std::string backup = path + ".bak-mipo";
  auto fail = [&](const std::string& why) {
    result.message = "cannot change " + path + ": " + why + "; the file is unchanged";
    return result;
  };

  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(Errno());
  if (exists && !S_ISREG(st.st_mode)) return fail("it is not a file");
  std::string file;
  if (exists && !ReadWhole(path, &file)) return fail(Errno());

  std::string defaults, defaultsPath;
  for (const std::string& d : defaultsFiles)
    if (ReadWhole(d, &defaults)) {
      defaultsPath = d;
      break;
    }
  const std::string* haveDefaults = defaultsPath.empty() ? nullptr : &defaults;

  ListEdit edit;
  if (!exists) {
    if (action == ListAction::Remove) {
      result.ok = true;
      result.message = "there is no " + path + ", so no list to take \"" + kListEntryName + "\" out of";
      return result;
    }
    if (!haveDefaults)
      return fail("there is no such file, and xscreensaver's defaults are not found "
                  "(is xscreensaver installed?)");
    std::string why;
    const std::string made = UserFileFromDefaults(defaults, defaultsPath, &why);
    if (made.empty()) return fail(why);
    edit = AddToList(made, nullptr);
  } else {
    edit = action == ListAction::Add ? AddToList(file, haveDefaults) : RemoveFromList(file);
  }
  if (!edit.error.empty()) return fail(edit.error);

  const std::string name = std::string("\"") + kListEntryName + "\"";
  if (!edit.changed) {
    result.ok = true;
    if (action == ListAction::Remove)
      result.message = name + " is not in the list of hacks in " + path + "; nothing changed";
    else
      result.message = name + " is already entry " + std::to_string(edit.entry) + " of the list in " + path +
                       (edit.switchedOff ? ", switched off (the \"-\" before it)" : "") + "; nothing changed";
    return result;
  }

  // The file itself is written through a link to it, where the link points.
  std::string target = path;
  mode_t mode = 0;
  if (exists) {
    if (!(st.st_mode & S_IWUSR)) return fail("it is read-only");
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return fail(Errno());
    target = real;
    mode = st.st_mode & 07777;
    const std::string why = WriteWhole(backup, file, mode);
    if (!why.empty()) return fail("cannot write " + backup + ": " + why);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0644 & ~mask;
  }
  const std::string why = WriteWhole(target, edit.text, mode);
  if (!why.empty()) return fail(why);

  result.ok = true;
  const std::string select = " (xscreensaver-command -select " + std::to_string(edit.entry) + " shows it)";
  if (action == ListAction::Remove)
    result.message = "took " + name + " out of the list of hacks in " + path + "; the old file is " + backup;
  else if (!exists)
    result.message = "made " + path + " from xscreensaver's defaults in " + defaultsPath + " with " + name +
                     " as entry " + std::to_string(edit.entry) + select;
  else
    result.message = "added " + name + " to the list of hacks in " + path + " as entry " +
                     std::to_string(edit.entry) + select + "; the old file is " + backup;
  return result;
}
