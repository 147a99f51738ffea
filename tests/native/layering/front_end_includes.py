#!/usr/bin/env python3
"""Each front end (the Windows saver, the Linux hack, the web page) depends
on the scene engine and the libraries below it, never on another front
end's folder: no source of the tree includes a front end's header unless it
is that front end's own.

  front_end_includes.py ROOT   prints each include that crosses, and exits 1
                               when there is one
  front_end_includes.py        the same for this tree, after a check on a
                               small tree made for it
"""
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# Each front end: its folders, and how its headers are named in an include
# (the Windows saver's through its folder's name, the others' by the bare
# file name their include paths find).
FRONT_ENDS = {
    "the Windows saver": (["saver/app", "saver/resources"], "app/"),
    "the Linux hack": (["linux"], ""),
    "the web page": (["web"], ""),
}
SCANNED = ["saver", "linux", "web", "song"]
SOURCES = (".h", ".cpp", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def files_under(root, folder, endings):
    for top, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(endings):
                yield os.path.relpath(os.path.join(top, name), root)


def owner(path):
    for name, (folders, _) in FRONT_ENDS.items():
        if any(path == f or path.startswith(f + "/") for f in folders):
            return name
    return None


def headers(root):
    """include spelling -> the front end whose header it names."""
    named = {}
    for name, (folders, prefix) in FRONT_ENDS.items():
        for folder in folders:
            for path in files_under(root, folder, (".h",)):
                named[prefix + os.path.basename(path)] = name
    return named


def crossings(root):
    named = headers(root)
    out = []
    for folder in SCANNED:
        for path in files_under(root, folder, SOURCES):
            mine = owner(path)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and named.get(m.group(1), mine) != mine:
                        out.append("%s:%d includes %s, a header of %s" %
                                   (path, number, m.group(1), named[m.group(1)]))
    return out


class FrontEndIncludes(unittest.TestCase):
    def test_each_crossing_is_found_and_nothing_else(self):
        files = {
            "saver/app/saver_rules.h": '#include "scene/scene.h"\n',
            "saver/resources/dialog.rc": '#include "app/saver_rules.h"\n',
            "saver/scene/scene.h": "",
            "linux/display/seat.h": '#include "scene/scene.h"\n#include "app/saver_rules.h"\n',
            "linux/program/main.cpp": '#include "seat.h"\n',
            "web/web_main.cpp": '#include "seat.h"\n#include "web_art.h"\n',
            "web/web_art.h": "",
        }
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            self.assertEqual(crossings(root), [
                "linux/display/seat.h:2 includes app/saver_rules.h, a header of the Windows saver",
                "web/web_main.cpp:1 includes seat.h, a header of the Linux hack",
            ])

    def test_this_tree_has_none(self):
        self.assertEqual(crossings(ROOT), [])


def main(args):
    if not args:
        return 0 if unittest.main(argv=[sys.argv[0]], exit=False).result.wasSuccessful() else 1
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    found = crossings(args[0])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
