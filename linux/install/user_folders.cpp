/*
 * Makes the missing folders from a home down to a folder below it, and takes empty ones away
 * again. Both jobs split a path into parts and rebuild it level by level, so each folder is
 * checked by itself. Making goes inwards from the home and undoes its own work on failure;
 * removing goes outwards and stops at the first folder it cannot take.
 */
#include "user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "user_file.h"

namespace {

// The path's parts, without empty and "." ones.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t slash = path.find('/', i);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string part = path.substr(i, end - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = end + 1;
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t k = 0; k < count; ++k) path += "/" + parts[k];
  return path.empty() ? "/" : path;
}

}  // namespace

UserFolders MakeUserFolders(const std::string& home, const std::string& dir, const std::string& command) {
  UserFolders out;
  // The list is undone from its end, innermost first, because rmdir refuses a folder that still
  // holds another.
  auto fail = [&](const std::string& why) {
    // Nothing stays made.
    for (size_t k = out.made.size(); k-- > 0;) rmdir(out.made[k].c_str());
    out.made.clear();
    out.ok = false;
    out.why = why;
    return out;
  };
  const std::vector<std::string> top = Parts(home), all = Parts(dir);
  // Whole parts are compared, so /home/anna is not below /home/ann. The size test comes first, as
  // std::equal reads top.size() parts of all.
  if (home.empty() || home[0] != '/' || dir.empty() || dir[0] != '/' || all.size() < top.size() ||
      !std::equal(top.begin(), top.end(), all.begin()) ||
      std::find(all.begin(), all.end(), "..") != all.end())
    return fail(dir + " is not a folder below the home folder " + home);
  const uid_t me = geteuid();
  // For /home/ann and /home/ann/.config/x, k runs 2, 3, 4: the home is checked before anything is
  // made.
  for (size_t k = top.size(); k <= all.size(); ++k) {
    const std::string path = Joined(all, k);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      // A dangling link gives ENOENT too; mkdir then fails with EEXIST, so it is refused.
      if (errno != ENOENT || k == top.size()) return fail(path + ": " + std::strerror(errno));
      if (mkdir(path.c_str(), 0700) != 0) return fail("cannot make " + path + ": " + std::strerror(errno));
      out.made.push_back(path);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return fail(path + " is not a folder");
    if (st.st_uid != me)
      return fail("the folder " + path + " belongs to " + UserName(st.st_uid) + ", not to " + UserName(me) +
                  ": run it as " + UserName(st.st_uid) + " (sudo -u " + UserName(st.st_uid) + " " + command + ")");
  }
  out.ok = true;
  return out;
}

int RemoveEmptyFolders(const std::string& dir, int count) {
  std::vector<std::string> parts = Parts(dir);
  int gone = 0;
  // A count larger than the number of parts ends here, before "/" is tried.
  for (; gone < count && !parts.empty(); ++gone) {
    const std::string path = Joined(parts, parts.size());
    struct stat st {};
    // rmdir takes only an empty folder, and never follows a link.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        rmdir(path.c_str()) != 0)
      break;
    parts.pop_back();
  }
  return gone;
}
