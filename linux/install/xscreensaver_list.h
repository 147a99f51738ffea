/* Adding the hack to xscreensaver's list of hacks and taking it out again.

   xscreensaver runs only the hacks named in the "programs" setting of the
   user's ~/.xscreensaver (or, without one there, of its app-defaults
   file); it does not look into its hack folder. How the daemon reads that
   file is in xscreensaver_reading.h; how the file is changed without
   losing anything, in user_file.h.

   The edits are the smallest that xscreensaver reads as the same file with
   our entry added or taken out: adding inserts it after the last entry,
   taking out deletes exactly what adding inserted, so that adding then
   taking out gives the very bytes back. Each edit is checked by reading
   the new text as xscreensaver would: every other setting and entry must
   read as before, or the edit is refused. */
#pragma once

#include <functional>
#include <string>
#include <vector>

// Our entry, as the settings file names the hack.
constexpr char kListEntryName[] = "Mipomipo";
constexpr char kListEntryCommand[] = "mipo-saver --root";

// xscreensaver's app-defaults file: its text and where it was read.
struct ListDefaults {
  std::string text, path;
};

struct ListEdit {
  std::string error;   // non-empty: the text is not understood, nothing was done
  std::string text;    // the file after the edit
  bool changed = false;
  bool noFile = false;  // taking out: the file held only what adding had made; remove it
  bool listCopied = false;  // adding: the file had no list; the defaults' one came with ours
  bool listGone = false;    // taking out: that copy went again with our entry
  int entry = 0;       // our entry's number (from 1) after adding; 0 when none
  bool switchedOff = false;  // that entry starts with "-"
  bool selectedMoved = false;  // taking out: "selected" named ours and now names the first entry
};

// Ours is exactly the entry adding writes: our name and command, blanks
// and a switching-off "-" aside. An entry the user wrote is theirs, even
// one that runs mipo-saver: adding puts ours beside it (the number printed
// is ours, and taking ours out leaves theirs), and taking out never
// touches it.

// Adds our entry to the file's programs list unless it is there already
// (switched off or not). file is null when there is none. A file without a programs
// list (and no file) gets the defaults' list followed by ours, so that the
// user keeps the hacks xscreensaver ran before. Refused when the file's
// "selected" names no entry and would then name ours.
ListEdit AddToList(const std::string* file, const ListDefaults* defaults);

// Takes every entry of ours out of the programs list, and
// keeps "selected" naming the entry it named. When the list left is the
// very copy of the defaults' that adding made, it goes too (and when the
// file is then what adding made from no file, noFile is set).
ListEdit RemoveFromList(const std::string* file, const ListDefaults* defaults);

// Where Debian's xscreensaver (and xscreensaver built from source) keeps
// its app-defaults file, in the order they are tried.
std::vector<std::string> XscreensaverDefaultsFiles();

enum class ListAction { Add, Remove };

struct ListResult {
  bool ok = false;
  std::string message;  // one line: what was done, or why nothing was
};

// For tests: called with the try's number (from 1) just before the file is
// checked once more and replaced.
using ListHook = std::function<void(int attempt)>;

// Edits <home>/.xscreensaver as its owner only: reads it (through a link,
// where the link points), makes the new file beside it with the old one's
// mode and group, writes the old text to <home>/.xscreensaver.bak-mipo,
// and renames the new file over the old one when the old one is still what
// was read (else starts over, a few times). Without a file, adding makes
// one from the first readable defaults file. A file that cannot be read,
// understood or written, another user's file, or a link to nothing is left
// untouched, and the message says why.
ListResult EditXscreensaverList(ListAction action, const std::string& home,
                                const std::vector<std::string>& defaultsFiles,
                                const ListHook& beforeReplace = {});
