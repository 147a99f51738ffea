/* Adding the hack to xscreensaver's list of hacks and taking it out again.

   xscreensaver runs only the hacks named in the "programs" resource of the
   user's ~/.xscreensaver (or, without that file, of its system defaults);
   it does not look into its hack folder. The file is X-resource text:
   "name: value" lines, a backslash at the end of a line continues it, "#"
   and "!" start comments, and in the programs value the two characters
   "\n" end each entry:

     programs:                         \
       "Some hack"   some-hack --root  \n\
     -               other --root      \n

   An entry is [-] [visual:] ["Name"] command; a leading "-" switches it
   off. xscreensaver-command -select N runs entry N, counting from 1,
   switched-off entries included, blank ones not.

   The edits keep every other byte of the file: adding inserts one entry
   after the last one, taking out deletes exactly the bytes of our entries,
   so adding then taking out gives the file back as it was. */
#pragma once

#include <string>
#include <vector>

// Our entry, as the settings file names the hack.
constexpr char kListEntryName[] = "Mipomipo";
constexpr char kListEntryCommand[] = "mipo-saver --root";

struct ListEdit {
  std::string error;   // non-empty: the text is not understood, nothing was done
  std::string text;    // the file after the edit
  bool changed = false;
  int entry = 0;       // our entry's number (from 1) after the edit; 0 when none
  bool switchedOff = false;  // that entry starts with "-"
};

// Adds our entry to the file's programs list unless an entry already runs
// mipo-saver. A file without a programs resource gets one holding the
// defaults' list (defaults: the text of xscreensaver's app-defaults file,
// null when it cannot be had) followed by ours.
ListEdit AddToList(const std::string& file, const std::string* defaults);

// Takes every entry that runs mipo-saver out of the programs list.
ListEdit RemoveFromList(const std::string& file);

// A new ~/.xscreensaver made from xscreensaver's app-defaults file: a
// comment and the defaults' programs list; every other setting keeps
// following the defaults. Empty with error set when the defaults hold no
// programs list.
std::string UserFileFromDefaults(const std::string& defaults, const std::string& defaultsPath,
                                 std::string* error);

// Where Debian's xscreensaver (and xscreensaver built from source) keeps
// its app-defaults file, in the order they are tried.
std::vector<std::string> XscreensaverDefaultsFiles();

enum class ListAction { Add, Remove };

struct ListResult {
  bool ok = false;
  std::string message;  // one line: what was done, or why nothing was
};

// Edits <home>/.xscreensaver: reads it (or, when there is none and the
// action is Add, the first readable defaults file), writes a copy of the
// old file to <home>/.xscreensaver.bak-mipo, then replaces the file through
// a new file renamed over it, keeping its permissions. A file that cannot
// be read, understood or written is left untouched.
ListResult EditXscreensaverList(ListAction action, const std::string& home,
                                const std::vector<std::string>& defaultsFiles);
