/* A user's file, changed safely: the one way every install step (and
   anything else that writes into a user's folders) reads and changes a
   small file of the user's.

   A step is shown the file as it is, says what it wants done (keep it,
   write these bytes, remove it, or refuse with one line), and the change
   is made so that nothing else is lost:

   - the new bytes go into a new file beside the old one, with the old
     one's mode and group (a new file: 0644 less the umask), and are
     renamed over it only when the file is still what the step was shown;
     when it is not (another program saved meanwhile), the step is shown
     the file again, a few times;
   - a file that is not there is made so that a file made meanwhile is
     never replaced (RENAME_NOREPLACE);
   - a removal, too, happens only while the file is what was shown;
   - the old bytes, when a backup is asked for, are written aside and put
     in place only once the change has landed;
   - a symbolic link stays a link: the file it names is changed.

   It acts only as the user whose home it is, on what that user owns: the
   effective user must own the home folder, every link from it to the
   file, and the file; a link on the way to the home is the user's or
   root's; a folder on the way is the user's or the system's and writable
   by nobody else (in a sticky one, only the user's or root's entry is
   passed). Once found, the file's folder is held open and everything
   (the new file, the rename, the clean-up) happens in it. The new file
   and the backup get the file's mode, group and ACL, and no more; a step
   may not grow the file past the size it would refuse to read. So root acts in root's home only (another
   user's file, written by root, would become root's), and a link or a
   folder another user could change is never followed.

   Anything that stops it leaves the file (or its absence) as it was, and
   says why in one line. */
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

// The largest file a step is shown: a user's settings file is a few
// kilobytes, and reading a larger one whole would only cost memory.
constexpr size_t kUserFileMaxSize = size_t(16) << 20;

// A file as read: whether it is there, where it really is (through a
// link), its identity and its bytes.
struct UserFile {
  bool exists = false;
  bool link = false;   // the path is a symbolic link; target is the file it names
  std::string target;  // where the file is (or would be made)
  struct stat st {};   // its identity, when it exists
  std::string text;    // its bytes, when it exists
  std::string acl;     // its access ACL as stored ("system.posix_acl_access"), "" for none
  // Whether other is the same file with the same bytes (or absent alike).
  bool Same(const UserFile& other) const;
};

// What a step wants done with the file it was shown.
struct UserFileEdit {
  enum Kind { Keep, Write, Remove, Refuse };
  Kind kind = Keep;
  std::string text;  // Write: the file's new bytes
  std::string why;   // Refuse: one line, why not
  static UserFileEdit Keeping() { return {}; }
  static UserFileEdit Writing(std::string text) { return {Write, std::move(text), {}}; }
  static UserFileEdit Removing() { return {Remove, {}, {}}; }
  static UserFileEdit Refusing(std::string why) { return {Refuse, {}, std::move(why)}; }
};

// Where the file is and how it is to be treated.
struct UserFilePlace {
  std::string home;     // the folder whose owner alone may act (the user's home)
  std::string path;     // the file, in home or below it
  std::string backup;   // where the old bytes go once a change lands; "" for none
  std::string command;  // what the user runs, named when another user has to run it
  size_t maxSize = kUserFileMaxSize;
  // Not 0: the folders missing between home and a new file are made, as
  // the user, with this mode (0700 for a folder of settings, 0755 for one
  // others may read, as the umask allows).
  mode_t folderMode = 0;
  // For tests: called with the try's number (from 1) just before the file
  // is checked once more and changed.
  std::function<void(int attempt)> beforeChange;
};

struct UserFileOutcome {
  bool ok = false;   // false: nothing was changed
  std::string why;   // !ok: one line, why not
  UserFileEdit::Kind done = UserFileEdit::Keep;  // ok: what was done
  UserFile before;   // the file as the step last saw it
  std::string note;  // ok, yet something to say (a backup that could not be put in place)
};

// Shows the step the file at place.path and does what it asks, by the
// rules above. The step may be shown the file more than once (when
// another program changed it meanwhile); what it returns for the last
// showing is what is done.
UserFileOutcome ChangeUserFile(const UserFilePlace& place,
                               const std::function<UserFileEdit(const UserFile&)>& step);

// A user's name, or "uid N" for a number without one.
std::string UserName(uid_t uid);

// The whole file at path (opened as it is named), or false with errno set.
bool ReadWholeFile(const std::string& path, std::string* text);
