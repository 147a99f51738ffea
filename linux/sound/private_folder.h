// A folder of the user's own: one that nobody else can have put anything
// in, or change. The song's cache and the music's turn keep their files
// only in such a folder.
#pragma once

#include <string>

// Opens the folder dir (`what` names it in messages, e.g. "the cache
// folder") and checks the open folder itself, so that nothing can be
// swapped in between: it is a folder reached without a link at its last
// part, owned by the effective user, and nobody else may write it. With
// `make`, the missing folders on the way are made first (mode 0700). The
// folder's descriptor (close-on-exec), or -1 and *why: which of these it
// is not, or why it cannot be opened.
int OpenPrivateFolder(const std::string& dir, const std::string& what, bool make, std::string* why);
