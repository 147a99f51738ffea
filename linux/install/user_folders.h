/* The folders a user's file goes into, made as the user when missing and
   taken away again only while empty.

   Each folder on the way below the user's home is looked at before the
   next: one that is there must be a folder (a link to one is followed)
   of the user who runs the step; one that is missing is made, private
   (0700), as XDG's tools make ~/.config. The home itself must be the
   user's: root acting in another user's home would leave folders that
   user cannot use, so it is refused, naming who should run the step. */
#pragma once

#include <string>
#include <vector>

struct UserFolders {
  bool ok = false;
  std::string why;                // !ok: one line, why not (nothing was made)
  std::vector<std::string> made;  // the folders made, outermost first
};

// Makes dir and every missing folder between home and it. dir is home or
// below it (after removing "." parts and repeated slashes); command is
// what the user runs, named when another user must run it.
UserFolders MakeUserFolders(const std::string& home, const std::string& dir, const std::string& command);

// Removes the last `count` folders of dir, innermost first, each only
// while it is an empty folder (never through a link); stops at the first
// that is not. Returns how many went.
int RemoveEmptyFolders(const std::string& dir, int count);
