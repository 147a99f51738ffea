/*
 * Writes, recognises and removes the login entry, and starts or stops the running saver to match
 * it. An entry found is recognised by taking its values out, building the text anew from them and
 * comparing the two, so AutostartEntry and IsOurAutostartEntry depend on each other. Install and
 * uninstall each pass ChangeUserFile a step that judges the file found and answers keep, write,
 * refuse or remove; the step may run again when the file changes meanwhile. Processes are touched
 * after the file step has succeeded, and a failure there does not undo the file.
 */
#include "autostart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "idle_process.h"
#include "user_file.h"
#include "user_folders.h"

namespace {

const char kFileName[] = "mipo-saver.desktop";
// The = is part of the key, so that Value returns just what follows it.
const char kMadeKey[] = "X-Mipo-Saver-Made-Folders=";
// ChangeUserFile puts these commands after sudo -u in its advice when the home belongs to another
// user.
const char kInstall[] = "mipo-saver -install-autostart";
const char kUninstall[] = "mipo-saver -uninstall-autostart";

// A value of a desktop entry's string: a backslash doubled.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// One argument of Exec: quoted when it holds a character the key
// reserves, with %, ", `, $ and \ escaped; then escaped as any string.
std::string ExecArgument(const std::string& arg) {
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // A % is not reserved, so alone it is doubled without quotes. For /opt/a$b/x the $ calls for
  // quotes and gets a backslash, and Escaped then doubles that backslash: the file holds
  // "/opt/a\\$b/x", quotes included.
  const bool quote = arg.find_first_of(kReserved) != std::string::npos;
  for (char c : arg) {
    if (c == '%') out += '%';
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  return Escaped(quote ? "\"" + out + "\"" : out);
}

// The value of the line that starts with key, up to its end; false when
// there is no such line.
bool Value(const std::string& text, const std::string& key, std::string* value) {
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    // Compared at line starts only, so a search for Exec= does not stop at TryExec=; the first
    // match wins. The keys hold no newline, so a match lies within its line and the length below
    // cannot go negative.
    if (text.compare(i, key.size(), key) == 0) {
      *value = text.substr(i + key.size(), end - i - key.size());
      return true;
    }
    i = end + 1;
  }
  return false;
}

std::string Unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Undoes Escaped. A single backslash is kept as it is; Escaped would double it, so an entry
    // with one in TryExec fails the comparison in IsOurAutostartEntry.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    out += value[i];
  }
  return out;
}

// Compares the text, not the number: "1" gives "1 minute" but "1.0" gives "1.0 minutes". The
// result is part of the entry's bytes.
std::string MinutesText(const std::string& minutes) {
  return minutes + (minutes == "1" ? " minute" : " minutes");
}

}  // namespace

std::string CheckAutostartMinutes(const char* text, double* minutes) {
  const std::string range = "MINUTES must be a number of minutes from 0.01 to 1440";
  if (!text) return "-install-autostart needs MINUTES: " + range;
  // Ends true only for at least one digit and at most one point: .5 and 5. pass, while a lone
  // point, 1.2.3, -1 and the empty text do not.
  bool digits = false, point = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '.' && !point) {
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      digits = true;
    } else {
      digits = false;
      break;
    }
  }
  // Read the same in every locale: the checked text has only digits and a point.
  const double m = digits && std::strlen(text) <= 12 ? std::strtod(text, nullptr) : -1;
  // A text that failed the checks arrives as -1 and is refused here too. The small slack spares a
  // value that rounds to just under 0.01; minutes is left untouched on refusal.
  if (m < kAutostartMinMinutes - 1e-9 || m > kAutostartMaxMinutes)
    return range + " (got \"" + text + "\")";
  *minutes = m;
  return "";
}

std::string AutostartEntry(const std::string& program, const std::string& minutes, int madeFolders) {
  // These bytes are the test of ownership: after a change to any of them, entries written before
  // count as the user's and are neither rewritten nor removed. minutes goes in unescaped, so it
  // must have been checked.
  std::string text =
      "# Written by \"mipo-saver -install-autostart\"; \"mipo-saver -uninstall-autostart\"\n"
      "# stops the saver and removes this file. Once changed, the file is yours:\n"
      "# neither step writes or removes it again.\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Mipomipo screen saver\n"
      "Comment=Shows the Mipomipo screen saver after " + MinutesText(minutes) + " without input\n"
      "Exec=" + ExecArgument(program) + " -idle " + minutes + "\n"
      "TryExec=" + Escaped(program) + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  // Zero leaves the line out, which IsOurAutostartEntry reads back as 0.
  if (madeFolders > 0) text += kMadeKey + std::to_string(madeFolders) + "\n";
  return text;
}

bool IsOurAutostartEntry(const std::string& text, std::string* program, std::string* minutes,
                         int* madeFolders) {
  std::string tryExec, exec, made;
  // The program is taken from TryExec, which is only escaped as a string; Exec may also carry
  // quotes and doubled % signs.
  if (!Value(text, "TryExec=", &tryExec) || !Value(text, "Exec=", &exec)) return false;
  // The last match, since the program's path could hold " -idle " itself. In "/usr/bin/mipo-saver
  // -idle 5" it is at 19, and the 7 characters skipped lead to "5".
  const size_t idle = exec.rfind(" -idle ");
  if (idle == std::string::npos) return false;
  const std::string p = Unescaped(tryExec), m = exec.substr(idle + 7);
  int f = 0;
  if (Value(text, kMadeKey, &made)) {
    // A line that says 0 cannot be install's, which writes none for zero.
    if (made.size() != 1 || made[0] < '1' || made[0] > '9') return false;
    f = made[0] - '0';
  }
  // Catches added, missing or reordered lines as well. With 5 changed to 10 in Exec alone, the
  // rebuilt Comment says 10 minutes where the file says 5, so the entry is the user's. The results
  // are filled in only after this.
  if (text != AutostartEntry(p, m, f)) return false;
  *program = p;
  *minutes = m;
  *madeFolders = f;
  return true;
}

std::string GnomeBlanksFirst(const char* currentDesktop, double minutes, long idleDelaySeconds) {
  // XDG_CURRENT_DESKTOP is a list: "ubuntu:GNOME", "GNOME-Classic:GNOME".
  bool gnome = false;
  const std::string desktops = currentDesktop ? currentDesktop : "";
  // Whole parts are compared: "GNOME-Classic:GNOME" matches by its second part, "GNOME-Classic"
  // alone does not. After the last part i is past the size, which ends the loop.
  for (size_t i = 0; i <= desktops.size();) {
    size_t end = desktops.find(':', i);
    if (end == std::string::npos) end = desktops.size();
    gnome |= desktops.compare(i, end - i, "GNOME") == 0;
    i = end + 1;
  }
  // A tie counts as GNOME blanking first: 5 minutes against 300 seconds gives 300 < 300, which is
  // false, so the line is returned; 4 minutes gives 240 < 300 and "".
  if (!gnome || idleDelaySeconds <= 0 || minutes * 60 < static_cast<double>(idleDelaySeconds)) return "";
  const long m = idleDelaySeconds / 60, s = idleDelaySeconds % 60;
  // Minutes are named only when they come out even: 300 gives "5 minutes", 90 gives "90 seconds".
  const std::string delay = s ? std::to_string(idleDelaySeconds) + " seconds"
                              : std::to_string(m) + (m == 1 ? " minute" : " minutes");
  return "GNOME blanks the screen after " + delay +
         " without input (Settings, Power, Screen Blank), so the screen will be blank before the saver "
         "shows: choose a longer Screen Blank or fewer MINUTES to see it";
}

long ReadGnomeIdleDelay() {
  int fds[2];
  // The pipe's own descriptors close at the exec; the copy dup2 makes as standard output does not
  // carry the flag and stays open for gsettings.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 2);
    }
    const char* argv[] = {"gsettings", "get", "org.gnome.desktop.session", "idle-delay", nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    // Not exit, which would run the parent's exit handlers and flush its copied buffers in the
    // child. The status makes the parent return -1.
    _exit(127);
  }
  // The end of the output is seen only when no write end is left open, this one included. After a
  // failed fork the read therefore ends at once, and the check of pid below returns -1.
  close(fds[1]);
  std::string out;
  char buf[256];
  // Read to the end before waiting: a child blocked on a full pipe would never exit. An
  // interrupted read appends nothing and is tried again.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // "uint32 300"
  unsigned long seconds = 0;
  char end = 0;
  // The number alone must be read; the newline after it may or may not be there. Output of another
  // form gives -1, unknown, while "uint32 0" gives 0, never.
  if (std::sscanf(out.c_str(), "uint32 %lu%c", &seconds, &end) < 1) return -1;
  return static_cast<long>(seconds);
}

std::string AutostartPath(const AutostartSetup& setup) {
  const std::string config = setup.configHome.empty() ? setup.home + "/.config" : setup.configHome;
  return config + "/autostart/" + kFileName;
}

namespace {

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The folder as it really is, links followed; as given when it is not there.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  const std::string out = real;
  std::free(real);
  return out;
}

// The folder whose owner alone may act: the home, or XDG_CONFIG_HOME
// where it lies outside the home.
std::string OwnerFolder(const AutostartSetup& setup) {
  const std::string& c = setup.configHome;
  const std::string& h = setup.home;
  // The character after the home's length must be a slash: /home/u2/cfg starts with /home/u but
  // does not lie in it.
  if (c.empty() || (c.compare(0, h.size(), h) == 0 && (c.size() == h.size() || c[h.size()] == '/'))) return h;
  return c;
}

}  // namespace

AutostartResult InstallAutostart(const AutostartSetup& setup) {
  AutostartResult result;
  const std::string path = AutostartPath(setup), dir = Folder(path);
  std::vector<std::string>& lines = result.lines;
  auto cannot = [&](const std::string& why) {
    lines.push_back("cannot write " + path + ": " + why + "; nothing changed");
    return result;
  };
  // The entry runs at login from an unknown folder, and StartIdle uses execv, which does not
  // search PATH.
  if (setup.program.empty() || setup.program[0] != '/') return cannot("the program's own path is not known");
  // A newline in the path would split the entry's lines, and Value could not read the path back.
  for (char c : setup.program)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return cannot("the program's path " + setup.program + " holds a control character");

  // Made before the file step, because the entry carries their count and RealPath below can follow
  // links only in folders that exist.
  const UserFolders folders = MakeUserFolders(OwnerFolder(setup), dir, kInstall);
  if (!folders.ok) return cannot(folders.why);
  const int made = static_cast<int>(folders.made.size());

  // The file where its folder really is: the folders on the way, links
  // among them, were just checked; a link in place of the file itself
  // stays one.
  UserFilePlace place;
  // Home and path are both resolved, since ChangeUserFile refuses a path that does not start with
  // the home and a slash.
  place.home = RealPath(OwnerFolder(setup));
  place.path = RealPath(dir) + "/" + kFileName;
  place.command = kInstall;
  std::string oldMinutes;
  // What the step stores in oldMinutes belongs to its latest run, the one whose answer was carried
  // out.
  const UserFileOutcome out = ChangeUserFile(place, [&](const UserFile& found) {
    if (!found.exists) return UserFileEdit::Writing(AutostartEntry(setup.program, setup.minutes, made));
    std::string program;
    int madeBefore = 0;
    if (!IsOurAutostartEntry(found.text, &program, &oldMinutes, &madeBefore))
      return UserFileEdit::Refusing(
          "it is not the entry this step writes, so it is yours (written or changed by hand or by a settings "
          "panel) and stays as it is");
    // The count in the entry is kept: made holds just this run's folders, and writing it would
    // make uninstall forget those of an earlier install.
    const std::string want = AutostartEntry(setup.program, setup.minutes, madeBefore);
    return want == found.text ? UserFileEdit::Keeping() : UserFileEdit::Writing(want);
  });
  if (!out.ok) {
    // Takes back the folders made above, so that "nothing changed" holds.
    RemoveEmptyFolders(dir, made);
    return cannot(out.why);
  }
  const std::string when = "after " + MinutesText(setup.minutes) + " without input";
  if (out.done == UserFileEdit::Keep)
    lines.push_back(path + " already starts the saver at login, to show " + when + "; nothing changed");
  else if (out.before.exists)
    lines.push_back("rewrote " + path + " (it said " + MinutesText(oldMinutes) +
                    "): at login the saver now starts to show " + when);
  else
    lines.push_back("wrote " + path + ": at login the saver starts to show " + when);
  // Stays 0 if the text does not pass, and 0 is below any positive delay, so no line about GNOME
  // is added.
  double minutes = 0;
  CheckAutostartMinutes(setup.minutes.c_str(), &minutes);
  const std::string blank = GnomeBlanksFirst(setup.currentDesktop.c_str(), minutes, setup.gnomeIdleDelay);
  if (!blank.empty()) lines.push_back(blank);

  if (setup.lockPath.empty()) {
    lines.push_back("this is no Wayland session: the saver starts at the next login to a Wayland desktop");
    result.ok = true;
    return result;
  }
  const pid_t running = LockHolder(setup.lockPath);
  // Starting another would be pointless while a stranger holds the lock. ok stays false, though
  // the entry is written and remains.
  if (running && !IsOurIdle(running)) {
    lines.push_back("process " + std::to_string(running) + " holds the session's lock " + setup.lockPath +
                    " but is not this user's mipo-saver -idle: the saver was not started");
    return result;
  }
  // One that runs with other MINUTES is started again with these.
  if (running && IdleMinutesOf(running) != setup.minutes) {
    const std::string why = StopIdle(running, setup.waitMs);
    if (!why.empty()) {
      lines.push_back("the saver running for this session (pid " + std::to_string(running) +
                      ") with other MINUTES cannot be ended: " + why);
      return result;
    }
  }
  // Also reached when the saver runs with the same MINUTES: StartIdle then finds the lock held and
  // reports already.
  const IdleStart started = StartIdle(setup.program, setup.minutes, setup.lockPath, setup.waitMs);
  if (!started.ok) {
    lines.push_back("the saver did not start for this session: " + started.why);
    return result;
  }
  lines.push_back(started.already
                      ? "the saver already runs for this session (pid " + std::to_string(started.pid) + ")"
                      : "started the saver for this session (pid " + std::to_string(started.pid) + ")");
  result.ok = true;
  return result;
}

namespace {

// Ends this user's -idle of every session whose lock is in folder.
bool StopEveryIdle(const AutostartSetup& setup, std::vector<std::string>* lines) {
  std::vector<std::string> locks;
  // The running session's lock is listed even if the folder cannot be read; the scan below leaves
  // it out so that it is not handled twice.
  if (!setup.lockPath.empty()) locks.push_back(setup.lockPath);
  if (DIR* d = setup.lockFolder.empty() ? nullptr : opendir(setup.lockFolder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      const std::string path = setup.lockFolder + "/" + name;
      if (name.rfind("mipo-saver-idle-", 0) == 0 && name.size() > 5 &&
          name.compare(name.size() - 5, 5, ".lock") == 0 && path != setup.lockPath)
        locks.push_back(path);
    }
    closedir(d);
  }
  bool ok = true;
  for (const std::string& lock : locks) {
    const pid_t pid = LockHolder(lock);
    // A lock file can outlast its saver; with no holder there is nothing to stop.
    if (!pid) continue;
    if (!IsOurIdle(pid)) {
      lines->push_back("left process " + std::to_string(pid) + " alone: it holds " + lock +
                       " but is not this user's mipo-saver -idle");
      continue;
    }
    const std::string why = StopIdle(pid, setup.waitMs);
    if (why.empty()) {
      lines->push_back("stopped the saver running for the session (pid " + std::to_string(pid) + ")");
    } else {
      lines->push_back("cannot stop the saver running for the session (pid " + std::to_string(pid) + "): " + why);
      // The loop goes on, so one saver that will not end does not keep the others running.
      ok = false;
    }
  }
  return ok;
}

}  // namespace

AutostartResult UninstallAutostart(const AutostartSetup& setup) {
  AutostartResult result;
  const std::string path = AutostartPath(setup), dir = Folder(path);
  UserFilePlace place;
  place.home = RealPath(OwnerFolder(setup));
  place.path = RealPath(dir) + "/" + kFileName;
  place.command = kUninstall;
  int made = 0;
  const UserFileOutcome out = ChangeUserFile(place, [&](const UserFile& found) {
    if (!found.exists) return UserFileEdit::Keeping();
    std::string program, minutes;
    // Tested before the contents, so even our own bytes behind a link stay. The folders were
    // resolved above, so the link meant here is the entry itself.
    if (found.link)
      return UserFileEdit::Refusing("it is a link to " + found.target +
                                    ", an arrangement of yours: the link and its file stay; remove them yourself");
    if (!IsOurAutostartEntry(found.text, &program, &minutes, &made))
      return UserFileEdit::Refusing(
          "it is not the entry install writes, so it is yours (written or changed by hand or by a settings "
          "panel) and stays; remove it yourself to turn the saver off");
    return UserFileEdit::Removing();
  });
  // A refusal leaves the running savers alone too: an entry that stays would start them again at
  // the next login.
  if (!out.ok) {
    result.lines.push_back("cannot remove " + path + ": " + out.why + "; nothing changed");
    return result;
  }
  if (out.done == UserFileEdit::Remove) {
    // made was read from the entry while it still existed; it limits the removal to the folders
    // install counted.
    const int gone = RemoveEmptyFolders(dir, made);
    result.lines.push_back("removed " + path + (gone ? " and the " + std::to_string(gone) +
                                                           (gone == 1 ? " folder" : " folders") + " install made"
                                                     : ""));
  } else {
    result.lines.push_back("there is no " + path + "; nothing to remove");
  }
  // Runs even when there was no entry, so a saver started by hand is stopped as well.
  result.ok = StopEveryIdle(setup, &result.lines);
  return result;
}
