#include "user_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::string Errno() { return std::strerror(errno); }

// The whole file open at fd, or false with errno set (EFBIG: it holds
// more than limit bytes). Read straight into the string, which grows as
// the file turns out longer than fstat said.
bool ReadFd(int fd, std::string* text, size_t limit = SIZE_MAX) {
  text->clear();
  struct stat st {};
  size_t have = 0;
  text->resize(fstat(fd, &st) == 0 && st.st_size > 0 ? std::min<size_t>(st.st_size, limit) + 1 : 4096);
  for (;;) {
    if (have == text->size()) text->resize(text->size() * 2);
    const ssize_t n = read(fd, &(*text)[have], text->size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
    if (have > limit) {
      errno = EFBIG;
      return false;
    }
  }
  text->resize(have);
  text->shrink_to_fit();
  return true;
}

std::string SizeRefusal(size_t limit) {
  return "it is larger than " + std::to_string(limit >> 20) + " MiB, which no settings file needs";
}

// A file with other names keeps them only while it is changed in place,
// and a change in place can be left half-written (a crash, a full disk)
// or mixed with another program's save; xscreensaver's settings program
// replaces the file anyway when it saves. So such a file is left alone.
std::string HardLinkRefusal(nlink_t names) {
  return "it has " + std::to_string(names) +
         " names (hard links): a changed file would keep only this one; make it one file (or a symbolic link) "
         "first";
}

// Removes what a new file inherited from its folder's default ACL and
// gives it acl instead ("" for none): a new file is as readable as the
// one it stands for, and no more. Setting the mode afterwards does not
// take named entries away, so they go here.
bool SetAcl(int fd, const std::string& acl) {
  static const char kAccess[] = "system.posix_acl_access";
  if (acl.empty())
    return fremovexattr(fd, kAccess) == 0 || errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
  return fsetxattr(fd, kAccess, acl.data(), acl.size(), 0) == 0;
}

// The access ACL of the file open at fd, "" for none (or a file system
// without them).
std::string GetAcl(int fd) {
  static const char kAccess[] = "system.posix_acl_access";
  for (;;) {
    const ssize_t size = fgetxattr(fd, kAccess, nullptr, 0);
    if (size <= 0) return "";
    std::string acl(static_cast<size_t>(size), '\0');
    const ssize_t n = fgetxattr(fd, kAccess, &acl[0], acl.size());
    if (n >= 0) {
      acl.resize(static_cast<size_t>(n));
      return acl;
    }
    if (errno != ERANGE) return "";
  }
}

// A new file in the folder open at dir, named name and a random ending,
// holding text with mode, group gid and ACL acl: its name, or "" with why
// set (and nothing left behind).
std::string MakeNew(int dir, const std::string& name, const std::string& text, mode_t mode, gid_t gid,
                    const std::string& acl, std::string* why) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string temp;
  int fd = -1;
  for (int k = 0; k < 100 && fd < 0; ++k) {
    unsigned char random[6];
    if (getentropy(random, sizeof random) != 0) break;
    temp = name + ".mipo-";
    for (unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
    fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = Errno();
    return "";
  }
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
  if (!ok) *why = Errno();
  struct stat st {};
  if (ok && fstat(fd, &st) == 0 && st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0) {
    ok = false;
    *why = "cannot give the new file the old one's group (" + Errno() + ")";
  }
  if (ok && !SetAcl(fd, acl)) {
    ok = false;
    *why = "cannot give the new file the old one's ACL (" + Errno() + ")";
  }
  if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
    ok = false;
    *why = Errno();
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    *why = Errno();
  }
  if (!ok) {
    unlinkat(dir, temp.c_str(), 0);
    return "";
  }
  return temp;
}

// Whether gid is the user's own group: the one named as the user and
// holding only them (where each user has a group of their own, folders
// are often made writable by it).
bool OwnGroup(gid_t gid, uid_t uid) {
  const passwd* pw = getpwuid(uid);
  if (!pw || pw->pw_gid != gid) return false;
  const std::string user = pw->pw_name;
  const group* gr = getgrgid(gid);
  if (!gr || user != gr->gr_name) return false;
  for (char** m = gr->gr_mem; *m; ++m)
    if (user != *m) return false;
  return true;
}

// "" when a folder on the way to a user's file may be passed: the user's
// or the system's, and nobody else may change what it holds. In a folder
// others may write with the sticky bit (/tmp), nobody may rename or
// remove what is another's: what the user (or root) owns there stays
// theirs, so only such an entry may be passed there (*guarded is set:
// the caller checks the next entry's owner).
std::string FolderRefusal(const struct stat& st, const std::string& path, uid_t me, bool* guarded) {
  *guarded = false;
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != me && st.st_uid != 0)
    return "the folder " + path + " belongs to " + UserName(st.st_uid) + ", not to " + UserName(me);
  const bool othersMayWrite =
      (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !OwnGroup(st.st_gid, me));
  if ((st.st_mode & S_ISVTX) && othersMayWrite) {
    *guarded = true;
    return "";
  }
  if (st.st_mode & S_IWOTH) return "others may write the folder " + path;
  if ((st.st_mode & S_IWGRP) && !OwnGroup(st.st_gid, me)) return "others in its group may write the folder " + path;
  return "";
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
 private:
  int fd_;
};

// The parts of a path, last first (to be taken from the back).
void PushParts(const std::string& path, std::vector<std::string>* todo) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  todo->insert(todo->end(), parts.rbegin(), parts.rend());
}

constexpr int kMaxLinks = 40;
constexpr int kTries = 5;

// Where a file found by the rules is: its folder, held open, so that
// what is done next happens there whatever a path names meanwhile.
struct Where {
  Fd home;           // the home folder
  Fd dir;            // the file's folder (-1: a folder on the way is missing)
  std::string name;  // the file's name in it
};

// Finds the file by the owner rules, from the root down: every link on
// the way to the home is the effective user's or root's; the home is the
// user's; each link below it is the user's; each folder passed is theirs
// or the system's and writable by nobody else (in a sticky folder others
// may write, only the user's or root's entry is passed); the file is
// theirs, a plain file with no other name, of a sensible size. Missing
// folders are made when makeFolders is set. "" or why not.
std::string Find(const UserFilePlace& place, UserFile* f, Where* where, bool makeFolders) {
  *f = UserFile{};
  where->home.Reset(-1);
  where->dir.Reset(-1);
  where->name.clear();
  const uid_t me = geteuid();
  const std::string& home = place.home;
  if (home.empty() || home[0] != '/') return "the home folder \"" + home + "\" is not a full path";
  if (place.path.compare(0, home.size() + 1, home + "/") != 0) return place.path + " is not in " + home;
  Fd dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return "/: " + Errno();
  struct stat st {};
  std::string why;
  bool guarded = false;  // the folder dir is lets only the user's or root's entries be passed
  if (fstat(dir.get(), &st) != 0) return "/: " + Errno();
  if (!(why = FolderRefusal(st, "/", me, &guarded)).empty()) return why;

  std::string at = "/";  // the folder dir is, as a path of folders only
  std::vector<std::string> todo;
  PushParts(place.path.substr(home.size() + 1), &todo);
  const size_t below = todo.size();  // what is left once the home is reached
  PushParts(home, &todo);
  bool inHome = false;  // the home has been reached; links are the user's alone now
  // The home folder itself, once reached: the user's.
  auto reachHome = [&]() -> std::string {
    inHome = true;
    if (fstat(dir.get(), &st) != 0) return home + ": " + Errno();
    if (st.st_uid != me) {
      const std::string owner = UserName(st.st_uid);
      return "the folder " + home + " belongs to " + owner + ", not to " + UserName(me) + ": run it as " + owner +
             " (sudo -u " + owner + " " + place.command + ")";
    }
    if (!(why = FolderRefusal(st, home, me, &guarded)).empty()) return why;
    where->home.Reset(fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
    return where->home.get() < 0 ? Errno() : "";
  };
  if (todo.size() == below && !(why = reachHome()).empty()) return why;
  int links = 0;
  std::string lastLink;  // where the last link followed points, as it says
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    const bool homeNow = !inHome && todo.size() == below;  // this entry is the home
    const bool last = inHome && todo.empty();
    if (name == "." || name == "..") {
      if (name == "..") {
        Fd up(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (up.get() < 0 || fstat(up.get(), &st) != 0) return Errno();
        at = at.substr(0, at.rfind('/'));
        if (at.empty()) at = "/";
        if (!(why = FolderRefusal(st, at, me, &guarded)).empty()) return why;
        dir.Reset(up.Release());
      }
      if (homeNow && !(why = reachHome()).empty()) return why;
      if (last) return place.path + " is a folder";
      continue;
    }
    const std::string here = (at == "/" ? "" : at) + "/" + name;
    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return here + ": " + Errno();
      if (!inHome && !homeNow) return here + ": " + Errno();
      if (homeNow || last || !makeFolders) {
        if (homeNow) return home + ": " + Errno();
        // Not there: it would be made here (below folders still to make).
        if (f->link) return "it is a link to " + lastLink + ", which does not exist";
        f->target = here;
        for (size_t k = todo.size(); k-- > 0;) f->target += "/" + todo[k];
        if (last) {
          where->dir.Reset(dir.Release());
          where->name = name;
        }
        return "";
      }
      if (mkdirat(dir.get(), name.c_str(), place.folderMode) != 0 && errno != EEXIST) return here + ": " + Errno();
      if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return here + ": " + Errno();
    }
    if (S_ISLNK(st.st_mode)) {
      // On the way to the home, the system's links are the system's (a
      // home under /home that is a link to /var/home); from the home on,
      // the user's only.
      if (st.st_uid != me && (inHome || st.st_uid != 0))
        return "the link " + here + " belongs to " + UserName(st.st_uid) + ", not to " + UserName(me);
      if (++links > kMaxLinks) return "too many links on the way to it";
      char to[PATH_MAX];
      const ssize_t n = readlinkat(dir.get(), name.c_str(), to, sizeof to - 1);
      if (n <= 0) return here + ": " + Errno();
      const std::string target(to, static_cast<size_t>(n));
      if (inHome) {
        lastLink = target[0] == '/' ? target : (at == "/" ? "" : at) + "/" + target;
        f->link = true;
      }
      PushParts(target, &todo);
      if (target[0] == '/') {
        dir.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0 || fstat(dir.get(), &st) != 0) return "/: " + Errno();
        if (!(why = FolderRefusal(st, "/", me, &guarded)).empty()) return why;
        at = "/";
      }
      // A link that is the home's last part: the home is where it leads.
      if (homeNow && todo.size() == below && !(why = reachHome()).empty()) return why;
      continue;
    }
    if (guarded && st.st_uid != me && st.st_uid != 0)
      return here + " belongs to " + UserName(st.st_uid) + ", not to " + UserName(me) + ", in a folder others may write";
    if (!last) {
      if (!homeNow && !(why = FolderRefusal(st, here, me, &guarded)).empty()) return why;
      Fd next(openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) return here + ": " + Errno();
      dir.Reset(next.Release());
      at = here;
      if (homeNow && !(why = reachHome()).empty()) return why;
      continue;
    }
    // The file itself: not through a link, and without waiting for a
    // writer (a named pipe).
    f->target = here;
    Fd fd(openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return Errno();
    if (fstat(fd.get(), &f->st) != 0) return Errno();
    if (!S_ISREG(f->st.st_mode)) return "it is not a file";
    if (f->st.st_uid != me) return "it belongs to " + UserName(f->st.st_uid) + ", not to " + UserName(me);
    if (f->st.st_nlink > 1) return HardLinkRefusal(f->st.st_nlink);
    if (static_cast<uint64_t>(f->st.st_size) > place.maxSize) return SizeRefusal(place.maxSize);
    if (!ReadFd(fd.get(), &f->text, place.maxSize)) return errno == EFBIG ? SizeRefusal(place.maxSize) : Errno();
    f->acl = GetAcl(fd.get());
    f->exists = true;
    where->dir.Reset(dir.Release());
    where->name = name;
    return "";
  }
  return place.path + " is a folder";
}

}  // namespace

bool UserFile::Same(const UserFile& o) const {
  return exists == o.exists && link == o.link && target == o.target &&
         (!exists || (st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                      st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
                      text == o.text));
}

std::string UserName(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : "uid " + std::to_string(uid);
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadFd(fd, text, kUserFileMaxSize);
  const int e = errno;
  close(fd);
  errno = e;
  return ok;
}

UserFileOutcome ChangeUserFile(const UserFilePlace& place,
                               const std::function<UserFileEdit(const UserFile&)>& step) {
  UserFileOutcome out;
  auto fail = [&](const std::string& why) {
    out.ok = false;
    out.why = why;
    return out;
  };
  // The backup lies in the home folder, and is reached through it.
  const std::string backupName =
      place.backup.empty() ? "" : place.backup.substr(std::min(place.backup.size(), place.home.size() + 1));
  if (!place.backup.empty() && (place.backup.compare(0, place.home.size() + 1, place.home + "/") != 0 ||
                                backupName.empty() || backupName.find('/') != std::string::npos))
    return fail("the backup " + place.backup + " is not in " + place.home);
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    UserFile& found = out.before;
    Where where;
    std::string why = Find(place, &found, &where, false);
    if (!why.empty()) return fail(why);

    const UserFileEdit edit = step(found);
    if (edit.kind == UserFileEdit::Refuse) return fail(edit.why);
    if (edit.kind == UserFileEdit::Keep || (edit.kind == UserFileEdit::Remove && !found.exists)) {
      out.ok = true;
      out.done = UserFileEdit::Keep;
      return out;
    }
    // What is refused to be read is not written either: a file the step
    // grew past the limit could not be changed back.
    if (edit.kind == UserFileEdit::Write && edit.text.size() > place.maxSize)
      return fail("the changed file would be larger than " + std::to_string(place.maxSize >> 20) +
                  " MiB, which no settings file needs");
    // The folders a new file needs, by the same rules.
    if (!found.exists && place.folderMode) {
      UserFile made;
      if (!(why = Find(place, &made, &where, true)).empty()) return fail(why);
      if (!made.Same(found)) continue;
    }
    if (where.dir.get() < 0) return fail(found.target + ": " + std::strerror(ENOENT));

    // The new file beside the one it replaces, with its mode, group and
    // ACL; a file made from nothing has none of the folder's default ACL.
    mode_t mode;
    gid_t gid;
    if (found.exists) {
      if (!(found.st.st_mode & S_IWUSR)) return fail("it is read-only");
      mode = found.st.st_mode & 07777;
      gid = found.st.st_gid;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0644 & ~mask;
      gid = getegid();
    }
    const int dir = where.dir.get();
    const bool removing = edit.kind == UserFileEdit::Remove;
    std::string temp;
    if (!removing) {
      temp = MakeNew(dir, where.name, edit.text, mode, gid, found.acl, &why);
      if (temp.empty()) return fail(why);
    }
    // The backup is made aside now and put in place only once the change
    // has landed: a change that does not happen leaves the old backup be.
    // It is exactly as readable as the file (mode, group, ACL), in the
    // home of the file's owner.
    std::string saved;
    const int home = where.home.get();
    if (found.exists && !backupName.empty()) {
      saved = MakeNew(home, backupName, found.text, mode, gid, found.acl, &why);
      if (saved.empty()) {
        if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
        return fail("cannot write " + place.backup + ": " + why);
      }
    }
    // Everything made aside goes on every way out but the one that lands.
    auto dropTemporaries = [&] {
      if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
      if (!saved.empty()) unlinkat(home, saved.c_str(), 0);
    };

    // A settings program may rewrite the whole file when it saves, and
    // take no lock on it: a save since we read it must not be lost.
    // Looking once more just before the rename narrows the window in which
    // such a save is lost to microseconds; without a lock nothing can
    // close it. The look also finds the same folder by the same way, or
    // starts over: the change is made in the folder held open.
    if (place.beforeChange) place.beforeChange(attempt);
    UserFile now;
    Where nowWhere;
    struct stat held {}, seen {};
    if (!Find(place, &now, &nowWhere, false).empty() || !now.Same(found) || nowWhere.dir.get() < 0 ||
        fstat(dir, &held) != 0 || fstat(nowWhere.dir.get(), &seen) != 0 || held.st_dev != seen.st_dev ||
        held.st_ino != seen.st_ino) {
      dropTemporaries();
      continue;
    }
    const char* name = where.name.c_str();
    if (removing) {
      if (unlinkat(dir, name, 0) != 0) {
        why = Errno();
        dropTemporaries();
        return fail(why);
      }
    } else if (!found.exists) {
      // A file made meanwhile is never replaced.
      if (renameat2(dir, temp.c_str(), dir, name, RENAME_NOREPLACE) != 0) {
        const int e = errno;
        if (e == EEXIST) {
          dropTemporaries();
          continue;
        }
        if (e != EINVAL && e != ENOSYS) {
          dropTemporaries();
          return fail(std::strerror(e));
        }
        // A file system without it: the look just above has to do.
        if (renameat(dir, temp.c_str(), dir, name) != 0) {
          why = Errno();
          dropTemporaries();
          return fail(why);
        }
      }
    } else if (renameat(dir, temp.c_str(), dir, name) != 0) {
      why = Errno();
      dropTemporaries();
      return fail(why);
    }
    out.ok = true;
    out.done = edit.kind;
    if (!saved.empty() && renameat(home, saved.c_str(), home, backupName.c_str()) != 0) {
      out.note = "the old file could not be put at " + place.backup + " (" + Errno() + "); it is " +
                 place.home + "/" + saved;
    }
    return out;
  }
  return fail("another program kept changing it meanwhile (" + std::to_string(kTries) + " tries)");
}
