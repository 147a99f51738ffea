#include "xscreensaver_list.h"

#include <algorithm>
#include <cctype>

#include "user_file.h"
#include "xscreensaver_reading.h"

using namespace xss;

namespace {

// Whether the entry is the one install writes: our name and command, with
// any blanks around and between their words, and switched off or not (the
// settings program writes the entries it keeps with blanks of its own,
// and switches one off with a "-" before it). An entry the user wrote,
// even one that runs mipo-saver, is the user's.
bool IsOurs(const std::string& entry, bool* off) {
  size_t i = 0;
  auto blanks = [&] {
    const size_t from = i;
    while (i < entry.size() && IsBlank(entry[i])) ++i;
    return i > from;
  };
  auto word = [&](const std::string& w) {
    if (entry.compare(i, w.size(), w) != 0) return false;
    i += w.size();
    return true;
  };
  blanks();
  *off = i < entry.size() && entry[i] == '-';
  if (*off) ++i;
  blanks();
  if (!word(std::string("\"") + kListEntryName + "\"")) return false;
  bool apart = blanks();
  std::string command = kListEntryCommand;
  for (size_t at = 0; at <= command.size();) {
    const size_t space = std::min(command.find(' ', at), command.size());
    if (!apart || !word(command.substr(at, space - at))) return false;
    apart = blanks();
    at = space + 1;
  }
  return i == entry.size();
}

std::string OurEntry() { return std::string("\"") + kListEntryName + "\"  " + kListEntryCommand; }

// The programs setting adding puts into a file that has none.
std::string CopiedList(const std::string& defaultsList) { return "programs:" + defaultsList + "\n"; }

std::string FileHeader(const std::string& defaultsPath) {
  return "# XScreenSaver Preferences File\n"
         "# Made by mipo-saver -install-xscreensaver from the list of hacks in\n"
         "# " + defaultsPath + "; every setting not named here follows that file.\n\n";
}

const char kUnsafe[] = "the list cannot be changed without changing how xscreensaver reads the rest of the file";

// Inserts our entry after the last entry of the list in p (of text).
std::string InsertEntry(const std::string& text, const Parsed& p) {
  const Setting& s = p.list;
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
      at = s.line.To(last.sepAfter);
      after = "\\n";
    } else {
      at = s.line.To(s.valueEnd - 1);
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

}  // namespace

ListEdit AddToList(const std::string* file, const ListDefaults* defaults) {
  ListEdit edit;
  const std::string none;
  const std::string& text = file ? *file : none;
  const Parsed p = Parse(text);
  if (!p.error.empty()) {
    edit.error = p.error;
    return edit;
  }
  edit.text = text;
  Expected expected;
  expected.settingsFrom = &text;
  expected.settingsParsed = &p;
  Parsed w;
  std::string with;
  if (p.programs < 0) {
    // xscreensaver takes the defaults' list: the file gets that list, then ours.
    const std::string list = defaults ? DefaultsList(defaults->text) : "";
    if (list.empty()) {
      edit.error = file ? "it has no programs list, and xscreensaver's defaults are not found"
                        : "there is no such file, and xscreensaver's defaults are not found "
                          "(is xscreensaver installed?)";
      return edit;
    }
    if (!file) {
      with = FileHeader(defaults->path) + CopiedList(list);
    } else {
      // At the end; or, when the last line would take the list into it
      // (a backslash ends the file), before that line.
      with = text + CopiedList(list);
      w = Parse(with);
      if (!w.error.empty() || w.programs < 0 || w.list.lineStart != text.size())
        with = text.substr(0, p.lastLine) + CopiedList(list) + text.substr(p.lastLine);
    }
    w = Parse(with);
    if (!w.error.empty() || w.programs < 0 || w.entries.empty()) {
      edit.error = "it has no programs list, and the defaults' list cannot be copied into it";
      return edit;
    }
    if (!file) {
      // Every setting of the new file but its list is expected.
      expected.settingsFrom = &with;
      expected.settingsParsed = &w;
    }
    edit.listCopied = true;
  }
  const std::string& base = edit.listCopied ? with : text;
  const Parsed& q = edit.listCopied ? w : p;
  expected.hasList = true;
  expected.entriesFrom = &q;
  int number = 0;
  for (const Entry& e : q.entries) {
    ++number;
    bool off = false;
    if (IsOurs(q.Text(e), &off)) {
      edit.entry = number;
      edit.switchedOff = off;
      return edit;
    }
  }
  const long n = p.selected >= 0 ? DaemonInteger(p.sel.Value()) : -1;
  if (n >= number) {
    edit.error = "its selected: " + std::to_string(n) + " names no entry of the list (it has " +
                 std::to_string(number) + "), and adding one would make it name ours";
    return edit;
  }
  const std::string added = InsertEntry(base, q);
  expected.extra = OurEntry();
  // Read as before with ours added, and taking ours out gives the bytes back.
  if (!ReadsAs(added, expected) || RemoveFromList(&added, nullptr).text != base) {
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
  // The text unchanged is copied only when it is the answer.
  auto unchanged = [&] {
    edit.text = *file;
    return edit;
  };
  if (p.programs < 0) return unchanged();
  const Setting& s = p.list;
  Expected expected;
  expected.settingsFrom = file;
  expected.settingsParsed = &p;
  expected.hasList = true;
  expected.entriesFrom = &p;
  std::vector<int>& ours = expected.skip;  // their numbers, from 0
  std::vector<std::pair<size_t, size_t>> cuts;  // the bytes to take out, in order
  for (size_t k = 0; k < p.entries.size(); ++k) {
    const Entry& e = p.entries[k];
    bool off = false;
    if (!IsOurs(p.Text(e), &off)) continue;
    ours.push_back(static_cast<int>(k));
    // Its text and the "\n" after it; the last one, with the "\n" before
    // it; the only one, all of it.
    size_t from, to;
    if (e.sepAfter >= 0) {
      from = e.sepBefore >= 0 ? s.line.To(e.sepBefore) : s.colonEnd;
      to = s.line.To(e.sepAfter);
    } else {
      from = e.sepBefore >= 0 ? s.line.From(e.sepBefore) : s.colonEnd;
      to = s.line.To(e.end - 1);
    }
    // Two of ours in a row may share a "\n".
    if (!cuts.empty() && from <= cuts.back().second)
      cuts.back() = {std::min(cuts.back().first, from), std::max(cuts.back().second, to)};
    else
      cuts.emplace_back(from, to);
  }
  std::string text = *file;
  for (size_t k = cuts.size(); k-- > 0;) text.erase(cuts[k].first, cuts[k].second - cuts[k].first);
  if (ours.empty()) return unchanged();

  // "selected" keeps naming its entry.
  if (p.selected >= 0) {
    const long n = DaemonInteger(p.sel.Value());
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
      const Setting& sel = p.sel;
      // Before the list or after it: the list's edits moved it by their sum.
      size_t from = sel.line.From(sel.valueStart), to = sel.line.To(sel.valueEnd - 1);
      if (from > s.lineStart) {
        const size_t cut = file->size() - text.size();
        from -= cut;
        to -= cut;
      }
      const std::string number = std::to_string(moved);
      text.replace(from, to - from, number);
      expected.newSelected = true;
      expected.selectedValue = number;
    }
  }
  if (!ReadsAs(text, expected)) {
    edit.error = kUnsafe;
    return unchanged();
  }
  edit.text = text;
  edit.changed = true;

  // The defaults' list that adding copied in, while it is still the very copy.
  const std::string list = defaults ? DefaultsList(defaults->text) : "";
  if (list.empty()) return edit;
  const std::string copy = CopiedList(list);
  const Parsed left = Parse(text);
  if (left.programs < 0) return edit;
  const Setting& l = left.list;
  if (text.compare(l.lineStart, l.lineEnd - l.lineStart, copy) != 0) return edit;
  std::string without = text;
  without.erase(l.lineStart, copy.size());
  Expected rest = expected;
  rest.hasList = false;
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

ListResult EditXscreensaverList(ListAction action, const std::string& home,
                                const std::vector<std::string>& defaultsFiles,
                                const ListHook& beforeReplace) {
  ListResult result;
  UserFilePlace place;
  place.home = home;
  place.path = home + "/.xscreensaver";
  place.backup = place.path + ".bak-mipo";
  place.command =
      std::string("mipo-saver ") + (action == ListAction::Add ? "-install-xscreensaver" : "-uninstall-xscreensaver");
  place.beforeChange = beforeReplace;
  const std::string& path = place.path;
  const std::string& backup = place.backup;
  const std::string name = std::string("\"") + kListEntryName + "\"";

  ListDefaults defaults;
  for (const std::string& d : defaultsFiles)
    if (ReadWholeFile(d, &defaults.text)) {
      defaults.path = d;
      break;
    }
  const ListDefaults* haveDefaults = defaults.path.empty() ? nullptr : &defaults;

  ListEdit edit;
  const UserFileOutcome out = ChangeUserFile(place, [&](const UserFile& found) {
    const std::string* file = found.exists ? &found.text : nullptr;
    edit = action == ListAction::Add ? AddToList(file, haveDefaults) : RemoveFromList(file, haveDefaults);
    if (!edit.error.empty()) return UserFileEdit::Refusing(edit.error);
    if (!edit.changed) return UserFileEdit::Keeping();
    // A link stays: the file it names keeps what install had made from nothing.
    if (edit.noFile && !found.link) return UserFileEdit::Removing();
    return UserFileEdit::Writing(edit.text);
  });
  if (!out.ok) {
    result.message = "cannot change " + path + ": " + out.why + "; the file is unchanged";
    return result;
  }
  result.ok = true;
  const bool existed = out.before.exists;
  std::string& message = result.message;
  const std::string select = " (xscreensaver-command -select " + std::to_string(edit.entry) + " shows it)";
  if (out.done == UserFileEdit::Keep) {
    if (action == ListAction::Add)
      message = name + " is already entry " + std::to_string(edit.entry) + " of the list in " + path +
                (edit.switchedOff ? ", switched off (the \"-\" before it)" : "") + "; nothing changed";
    else if (!existed)
      message = "there is no " + path + ", so no list to take " + name + " out of";
    else
      message = name + " is not in the list of hacks in " + path + "; nothing changed";
  } else if (action == ListAction::Add && !existed) {
    message = "made " + path + " from xscreensaver's defaults in " + defaults.path + " with " + name +
              " as entry " + std::to_string(edit.entry) + select;
  } else if (action == ListAction::Add) {
    message = "added " + name + (edit.listCopied ? " and the list of xscreensaver's defaults before it" : "") +
              " to the list of hacks in " + path + " as entry " + std::to_string(edit.entry) + select +
              "; the old file is " + backup;
  } else if (out.done == UserFileEdit::Remove) {
    message = "took " + name + " out: " + path + " held only what install had made, and is gone; the old file is " +
              backup;
  } else {
    message = "took " + name + (edit.listGone ? " and the copy of xscreensaver's defaults' list" : "") +
              " out of the list of hacks in " + path +
              (edit.selectedMoved ? "; it was the selected entry, so selected: now names the first" : "") +
              "; the old file is " + backup;
  }
  if (!out.note.empty()) message += "; but " + out.note;
  return result;
}
