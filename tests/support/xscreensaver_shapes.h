// Shapes of ~/.xscreensaver met in the wild, as the list editor's tests,
// the daemon tests and the fuzzer's starting corpus see them, with the
// entry number (from 1, as xscreensaver-command -select counts) that our
// entry gets when added to each.
#pragma once

#include <string>
#include <vector>

namespace xss_shapes {

// An app-defaults file in xscreensaver's manner: resources start with "*"
// or the class name, comments with "!" or "#".
inline const char kDefaults[] =
    "! XScreenSaver defaults\n"
    "#error Do not run app-defaults files through xrdb!\n"
    "*mode:\t\t\trandom\n"
    "XScreenSaver.bourneShell:\t/bin/sh\n"
    "*programs:\t\t\t\t\\\n"
    "\t\t\t\tmaze --root\t\t\t\\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\\n\\\n"
    "\t\t\t\tqix --root\t\t\t\\n\n"
    "*fade:\tTrue\n";
// The number of entries in kDefaults' list.
constexpr int kDefaultsEntries = 3;

struct Shape {
  const char* what;
  bool exists;       // false: there is no ~/.xscreensaver
  std::string text;  // the file
  int entry;         // our number once added
};

inline std::vector<Shape> Shapes() {
  return {
      {"as xscreensaver-settings writes it",
       true,
       "# XScreenSaver Preferences File\n"
       "# Written by xscreensaver-settings 6.06 for alice on Fri Dec 18 05:00:00 2026.\n"
       "# https://www.jwz.org/xscreensaver/\n"
       "\n"
       "timeout:\t0:10:00\n"
       "cycle:\t\t0:10:00\n"
       "lock:\t\tFalse\n"
       "mode:\t\trandom\n"
       "selected:\t-1\n"
       "\n"
       "programs:\t\t\t\t\t\t\t\t      \\\n"
       "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
       "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
       "-\t\t\t\tnoseguy --root\t\t\t\t    \\n\\\n"
       "- GL: \t\t\t\tgibson --root\t\t\t\t    \\n\\\n"
       "\t\t\t\tattraction --root -mode lines -points 3\t      \\\n"
       "\t\t\t\t  -segments 200\t\t\t\t    \\n\\\n"
       "\t\t\t\tqix --root\t\t\t\t    \\n\n"
       "\n"
       "\n"
       "pointerPollTime:\t0:00:05\n"
       "dialogTheme:\tdefault\n",
       7},
      {"names, visuals and switched-off entries on one line each",
       true,
       "mode: one\nselected: 1\n"
       "programs:\t\\\n\t\"Dots\" dots --root \\n\\\n-\tGL: \"Cube\" cube --root \\n\\\n  default: lines \\n\n",
       4},
      {"comments of every kind between and after the settings",
       true,
       "! mine\n# also mine\n; and this\nlock: False\n"
       "programs: \\\n a --root \\n\\\n b --root \\n\n# the end\n",
       3},
      {"Windows line ends, the list on one line",
       true,
       "mode: one\r\nselected: 0\r\nprograms: \"A\" a --root \\n \"B\" b --root \\n\r\nfade: False\r\n",
       3},
      {"the last entry without its \\n",
       true, "programs: a \\n\\\n  b --root\nfade: False\n", 3},
      {"a lone backslash ends the file, no final newline",
       true, "lock: False\nprograms: \\\n\ta --root \\n\\\n\tb --root \\n\\", 3},
      {"an empty list", true, "timeout: 0:10:00\nprograms:\nfade: False\n", 1},
      {"an empty list ends the file, no final newline", true, "mode: one\nprograms:", 1},
      {"no list: xscreensaver takes the defaults'",
       true, "mode: one\nselected: 2\n# mine\nlock: False\n", kDefaultsEntries + 1},
      {"no list and no final newline", true, "mode: one\nlock: False", kDefaultsEntries + 1},
      {"lines xscreensaver skips as unparsable: a byte-order mark before the comment, a form feed, a word",
       true,
       "\xEF\xBB\xBF# XScreenSaver Preferences File\n\f\nmode: one\nstray\n"
       "programs: \\\n\tmaze --root \\n\\\n\tqix --root \\n\n\f\n",
       3},
      {"no file at all", false, "", kDefaultsEntries + 1},
  };
}

}  // namespace xss_shapes
