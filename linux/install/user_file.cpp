#include "user_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string Errno() { return std::strerror(errno); }

// The whole file open at fd, or false with errno set.
bool ReadFd(int fd, std::string* text) {
  text->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buf, static_cast<size_t>(n));
  }
}

// "" or why the file cannot be read.
std::string Find(const std::string& path, UserFile* f) {
  *f = UserFile{};
  f->target = path;
  struct stat lst {};
  if (lstat(path.c_str(), &lst) != 0) return errno == ENOENT ? "" : Errno();
  if (S_ISLNK(lst.st_mode)) {
    f->link = true;
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) {
      if (errno != ENOENT) return Errno();
      char to[PATH_MAX] = {};
      const ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
      std::string where = n > 0 ? std::string(to, static_cast<size_t>(n)) : "?";
      if (!where.empty() && where[0] != '/') where = path.substr(0, path.rfind('/') + 1) + where;
      return "it is a link to " + where + ", which does not exist";
    }
    f->target = real;
  }
  const int fd = open(f->target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Errno();
  std::string why;
  if (fstat(fd, &f->st) != 0)
    why = Errno();
  else if (!S_ISREG(f->st.st_mode))
    why = "it is not a file";
  else if (!ReadFd(fd, &f->text))
    why = Errno();
  close(fd);
  f->exists = why.empty();
  return why;
}

// A new file beside path holding text with mode and group gid: its name,
// or "" with why set.
std::string MakeNew(const std::string& path, const std::string& text, mode_t mode, gid_t gid,
                    std::string* why) {
  std::string temp = path + ".mipo-XXXXXX";
  const int fd = mkstemp(&temp[0]);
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
  if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
    ok = false;
    *why = Errno();
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    *why = Errno();
  }
  if (!ok) {
    unlink(temp.c_str());
    return "";
  }
  return temp;
}

// Moves a new file made beside path onto path; "" or why not.
std::string Replace(const std::string& temp, const std::string& path) {
  if (rename(temp.c_str(), path.c_str()) == 0) return "";
  const std::string why = Errno();
  unlink(temp.c_str());
  return why;
}

constexpr int kTries = 5;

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
  const bool ok = ReadFd(fd, text);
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
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    UserFile& found = out.before;
    std::string why = Find(place.path, &found);
    if (!why.empty()) return fail(why);

    // Only the owner changes it: a file written by root into another
    // user's home would be root's, which that user's programs may then not
    // read nor save. Nothing is ever chowned.
    const uid_t me = geteuid();
    if (found.exists && found.st.st_uid != me)
      return fail("it belongs to " + UserName(found.st.st_uid) + ", not to " + UserName(me) + ": run " +
                  place.command + " as " + UserName(found.st.st_uid));
    if (!found.exists) {
      struct stat homeSt {};
      if (stat(place.home.c_str(), &homeSt) != 0) return fail(Errno());
      if (homeSt.st_uid != me)
        return fail("the folder belongs to " + UserName(homeSt.st_uid) + ", not to " + UserName(me) + ": run " +
                    place.command + " as " + UserName(homeSt.st_uid));
    }

    const UserFileEdit edit = step(found);
    if (edit.kind == UserFileEdit::Refuse) return fail(edit.why);
    if (edit.kind == UserFileEdit::Keep || (edit.kind == UserFileEdit::Remove && !found.exists)) {
      out.ok = true;
      out.done = UserFileEdit::Keep;
      return out;
    }

    // The new file beside the one it replaces, with its mode and group.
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
    const bool removing = edit.kind == UserFileEdit::Remove;
    std::string temp;
    if (!removing) {
      temp = MakeNew(found.target, edit.text, mode, gid, &why);
      if (temp.empty()) return fail(why);
    }
    if (found.exists && !place.backup.empty()) {
      const std::string saved = MakeNew(place.backup, found.text, mode, gid, &why);
      if (saved.empty() || !(why = Replace(saved, place.backup)).empty()) {
        if (!temp.empty()) unlink(temp.c_str());
        return fail("cannot write " + place.backup + ": " + why);
      }
    }

    // A settings program may rewrite the whole file when it saves, and
    // take no lock on it: a save since we read it must not be lost.
    // Looking once more just before the rename narrows the window in which
    // such a save is lost to microseconds; without a lock nothing can
    // close it.
    if (place.beforeChange) place.beforeChange(attempt);
    UserFile now;
    if (!Find(place.path, &now).empty() || !now.Same(found)) {
      if (!temp.empty()) unlink(temp.c_str());
      continue;
    }
    if (removing) {
      if (unlink(found.target.c_str()) != 0) return fail(Errno());
    } else if (!found.exists) {
      // A file made meanwhile is never replaced.
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, found.target.c_str(), RENAME_NOREPLACE) != 0) {
        const int e = errno;
        why = std::strerror(e);
        if (e == EEXIST) {
          unlink(temp.c_str());
          continue;
        }
        if (e != EINVAL && e != ENOSYS) {
          unlink(temp.c_str());
          return fail(why);
        }
        // A file system without it: the look just above has to do.
        if (!(why = Replace(temp, found.target)).empty()) return fail(why);
      }
    } else if (!(why = Replace(temp, found.target)).empty()) {
      return fail(why);
    }
    out.ok = true;
    out.done = edit.kind;
    return out;
  }
  return fail("another program kept changing it meanwhile (" + std::to_string(kTries) + " tries)");
}
