// The autostart step: the entry it writes is one the desktops read; it
// writes and removes only its own entry (and the folders it made), keeps
// the user's files, links and other users' things as they are, with one
// line saying why; and it starts the session's resident saver and stops
// it again (here a stand-in that holds the session's lock as -idle does).
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "autostart.h"
#include "idle_process.h"

namespace {

TEST(AutostartMinutes, DecimalFromAHundredthToADay) {
  const struct {
    const char* text;
    double minutes;  // < 0: refused
  } cases[] = {
      {"10", 10},    {"0.05", 0.05}, {".5", 0.5},   {"1440", 1440}, {"0.01", 0.01}, {"0", -1},
      {"0.001", -1}, {"1441", -1},   {"1e3", -1},   {"-5", -1},     {"5m", -1},     {"", -1},
      {"1,5", -1},   {".", -1},      {" 5", -1},    {"1.2.3", -1},  {"99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double m = -1;
    const std::string why = CheckAutostartMinutes(c.text, &m);
    if (c.minutes < 0) {
      EXPECT_EQ(why, std::string("MINUTES must be a number of minutes from 0.01 to 1440 (got \"") + c.text + "\")");
    } else {
      EXPECT_EQ(why, "");
      EXPECT_DOUBLE_EQ(m, c.minutes);
    }
  }
  double m = 0;
  EXPECT_NE(CheckAutostartMinutes(nullptr, &m).find("needs MINUTES"), std::string::npos);
}

std::string RunCommand(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (status != 0) out += "[exit " + std::to_string(WEXITSTATUS(status)) + "]";
  }
  return out;
}

// The entry passes desktop-file-validate, runs the program with -idle
// MINUTES (quoted where its path needs it), and reads back as ours only
// while its bytes are exactly what was written.
TEST(AutostartEntry, ValidAndRecognisedOnlyToTheByte) {
  const struct {
    const char* program;
    const char* exec;  // the Exec line
  } cases[] = {
      {"/usr/libexec/xscreensaver/mipo-saver", "Exec=/usr/libexec/xscreensaver/mipo-saver -idle 10"},
      {"/opt/my apps/mipo-saver", "Exec=\"/opt/my apps/mipo-saver\" -idle 10"},
      {"/opt/100%/$x\\y/mipo-saver", "Exec=\"/opt/100%%/\\\\$x\\\\\\\\y/mipo-saver\" -idle 10"},
  };
  char dir[] = "/tmp/mipo-entry-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    for (int made : {0, 2}) {
      const std::string text = AutostartEntry(c.program, "10", made);
      EXPECT_NE(text.find("\n" + std::string(c.exec) + "\n"), std::string::npos) << text;
      EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
      EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
      EXPECT_EQ(text.find("NoDisplay"), std::string::npos);  // listed in the desktops' startup settings
      const std::string path = std::string(dir) + "/mipo-saver.desktop";
      std::ofstream(path) << text;
      if (system("command -v desktop-file-validate >/dev/null") == 0) {
        EXPECT_EQ(RunCommand("desktop-file-validate '" + path + "' 2>&1"), "") << text;
      } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/setup-deps installs it)";
      }
      std::string program, minutes;
      int folders = -1;
      ASSERT_TRUE(IsOurAutostartEntry(text, &program, &minutes, &folders));
      EXPECT_EQ(program, c.program);
      EXPECT_EQ(minutes, "10");
      EXPECT_EQ(folders, made);
      // Changed anywhere, it is the user's.
      for (const std::string& edited :
           {text + "Hidden=true\n", text.substr(1), text + "\n",
            text.substr(0, text.find("Terminal=")) + "Terminal=true\n" + text.substr(text.find("X-GNOME"))}) {
        EXPECT_FALSE(IsOurAutostartEntry(edited, &program, &minutes, &folders)) << edited;
      }
    }
  }
  std::string p, m;
  int f = 0;
  EXPECT_FALSE(IsOurAutostartEntry("[Desktop Entry]\nExec=mipo-saver -idle 5\n", &p, &m, &f));
  EXPECT_EQ(system(("rm -rf " + std::string(dir)).c_str()), 0);
}

TEST(AutostartGnome, SaysOnceWhenGnomeBlanksFirst) {
  const struct {
    const char* desktop;
    double minutes;
    long delay;
    bool says;
  } cases[] = {
      {"GNOME", 5, 300, true},        {"GNOME", 4.99, 300, false}, {"ubuntu:GNOME", 10, 300, true},
      {"GNOME", 10, 0, false},        // never blanks
      {"GNOME", 10, -1, false},       // not known
      {"KDE", 10, 300, false},        {"GNOME-Classic", 10, 300, false}, {nullptr, 10, 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.desktop ? c.desktop : "(unset)") + " " + std::to_string(c.minutes));
    const std::string line = GnomeBlanksFirst(c.desktop, c.minutes, c.delay);
    EXPECT_EQ(!line.empty(), c.says) << line;
    if (c.says) {
      EXPECT_EQ(line.rfind("GNOME blanks the screen after 5 minutes without input", 0), 0u) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
}

// A home folder of the test's own, and the step run in this process or,
// where permissions must count, in a child process as another user.
class AutostartFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mipo-autostart-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    top_ = name;
    chmod(top_.c_str(), 0755);
    home_ = top_ + "/home";
    mkdir(home_.c_str(), 0755);
    setup_.home = home_;
    setup_.program = "/usr/libexec/xscreensaver/mipo-saver";
    setup_.minutes = "10";
  }
  void TearDown() override {
    std::string cmd = "chmod -R u+w '" + top_ + "' 2>/dev/null; rm -rf '" + top_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Autostart() const { return home_ + "/.config/autostart"; }
  std::string Entry() const { return Autostart() + "/mipo-saver.desktop"; }
  void MakeFolders() {
    mkdir((home_ + "/.config").c_str(), 0755);
    mkdir(Autostart().c_str(), 0755);
  }
  // Every path below the home, with its type, mode, owner and bytes (or
  // a link's target).
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    Walk(home_, &tree);
    return tree;
  }
  void Walk(const std::string& path, std::map<std::string, std::string>* tree) const {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISLNK(st.st_mode)) {
      char to[512] = {};
      what += readlink(path.c_str(), to, sizeof to - 1) > 0 ? to : "?";
    } else if (S_ISREG(st.st_mode)) {
      what += Read(path);
    }
    (*tree)[path.substr(home_.size())] = what;
    if (!S_ISDIR(st.st_mode)) return;
    if (DIR* d = opendir(path.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") Walk(path + "/" + n, tree);
      }
      closedir(d);
    }
  }
  AutostartResult Run(bool install) { return install ? InstallAutostart(setup_) : UninstallAutostart(setup_); }
  // The step as another user, in a child process.
  AutostartResult RunAs(uid_t uid, gid_t gid, bool install) {
    int fds[2];
    if (pipe(fds) != 0) return {false, {"no pipe"}};
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      AutostartResult r{false, {"cannot become that user"}};
      if (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0)
        r = Run(install);
      std::string out = r.ok ? "1" : "0";
      for (const std::string& l : r.lines) out += l + "\n";
      const bool wrote = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      _exit(wrote ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out.empty()) return {false, {"the child said nothing"}};
    AutostartResult r{out[0] == '1', {}};
    std::istringstream lines(out.substr(1));
    for (std::string l; std::getline(lines, l);) r.lines.push_back(l);
    return r;
  }
  static std::string Joined(const AutostartResult& r) {
    std::string s;
    for (const std::string& l : r.lines) s += l + "\n";
    return s;
  }
  std::string top_, home_;
  AutostartSetup setup_;
};

const char kUsers[] =
    "[Desktop Entry]\nType=Application\nName=My saver\nExec=/usr/bin/mipo-saver -idle 3 -no-music\n";

// Every shape of an existing ~/.config/autostart that the step may act
// in: install writes our entry (made folders named in it), uninstall takes
// it out again, and the tree is then what it was (without our entry, where
// one was there before).
TEST_F(AutostartFileTest, InstallThenUninstallGivesTheTreeBack) {
  const std::string older = AutostartEntry("/usr/local/bin/mipo-saver", "5", 0);
  const struct {
    const char* what;
    int folders;        // 0: no ~/.config; 1: ~/.config; 2: ~/.config/autostart
    const char* entry;  // what is there before; null: none
    int made;           // how many folders install makes
    const char* said;   // how install's first line starts
  } cases[] = {
      {"no config folder", 0, nullptr, 2, "wrote "},
      {"a config folder without autostart", 1, nullptr, 1, "wrote "},
      {"the autostart folder with another entry in it", 2, nullptr, 0, "wrote "},
      {"our entry, as this install writes it", 2, "same", 0, ""},
      {"our entry from another install and MINUTES", 2, older.c_str(), 0, "rewrote "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folders >= 1) mkdir((home_ + "/.config").c_str(), 0755);
    if (c.folders >= 2) {
      mkdir(Autostart().c_str(), 0755);
      Write(Autostart() + "/other.desktop", kUsers);
    }
    const std::string ours = AutostartEntry(setup_.program, "10", c.made);
    if (c.entry) Write(Entry(), std::string(c.entry) == "same" ? ours : c.entry);
    std::map<std::string, std::string> before = Tree();

    AutostartResult r = Run(true);
    ASSERT_TRUE(r.ok) << Joined(r);
    EXPECT_EQ(r.lines[0].rfind(*c.said ? c.said + Entry() : Entry() + " already starts the saver at login", 0), 0u) << Joined(r);
    EXPECT_EQ(Read(Entry()), ours);
    struct stat st {};
    ASSERT_EQ(stat(Entry().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    if (c.made) {
      ASSERT_EQ(stat(Autostart().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    EXPECT_NE(Joined(r).find("no Wayland session"), std::string::npos) << Joined(r);

    r = Run(false);
    ASSERT_TRUE(r.ok) << Joined(r);
    EXPECT_EQ(r.lines[0].rfind("removed " + Entry(), 0), 0u) << Joined(r);
    if (c.entry) before.erase("/.config/autostart/mipo-saver.desktop");
    EXPECT_EQ(Tree(), before);

    r = Run(false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lines[0], "there is no " + Entry() + "; nothing to remove");
    EXPECT_EQ(system(("rm -rf '" + home_ + "/.config'").c_str()), 0);
  }
}

// A folder install made stays when the user has put a file in it since.
TEST_F(AutostartFileTest, AFolderItMadeStaysOnceTheUserUsesIt) {
  ASSERT_TRUE(Run(true).ok);
  Write(Autostart() + "/mine.desktop", kUsers);
  const AutostartResult r = Run(false);
  ASSERT_TRUE(r.ok) << Joined(r);
  EXPECT_EQ(r.lines[0], "removed " + Entry());
  EXPECT_EQ(Read(Autostart() + "/mine.desktop"), kUsers);
}

// What is not ours, or not ours to change, stays as it is, with one line
// that says why; both steps then end with an error.
TEST_F(AutostartFileTest, WhatIsNotOursStaysAsItIs) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  const std::string ours = AutostartEntry(setup_.program, "10", 0);
  enum Setup { Plain, LinkToOurs, Dangling, OthersFile, ReadOnlyFolder, OthersHome };
  const struct {
    const char* what;
    Setup setup;
    const char* text;   // the entry's bytes; null: none
    bool asNobody;      // in a home of nobody's, as nobody: root would pass the permission
    bool install, uninstall;  // which steps are refused
    const char* why;    // what the first line says after "cannot write|remove <entry>: "
  } cases[] = {
      {"a user's own mipo-saver.desktop", Plain, kUsers, false, true, true, "it is not the entry"},
      {"ours, edited by a settings panel", Plain, nullptr, false, true, true, "it is not the entry"},
      {"a link to our entry elsewhere in the home", LinkToOurs, nullptr, false, false, true, "it is a link to "},
      {"a link to nothing", Dangling, nullptr, false, true, true, "it is a link to "},
      {"another user's file", OthersFile, nullptr, false, true, true,
       "it belongs to nobody, not to root"},
      {"a folder it may not write in", ReadOnlyFolder, nullptr, true, true, false, "Permission denied"},
      {"root with nobody's HOME", OthersHome, nullptr, false, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.setup == OthersFile || c.setup == OthersHome || c.asNobody) && getuid() != 0) continue;
    if (c.setup != OthersHome) MakeFolders();
    const std::string edited = ours + "Hidden=true\n";
    if (c.text) Write(Entry(), c.text);
    if (!c.text && c.setup == Plain) Write(Entry(), edited);
    if (c.setup == LinkToOurs) {
      mkdir((home_ + "/dotfiles").c_str(), 0755);
      Write(home_ + "/dotfiles/saver.desktop", ours);
      ASSERT_EQ(symlink("../../dotfiles/saver.desktop", Entry().c_str()), 0);
    }
    if (c.setup == Dangling) {
      ASSERT_EQ(symlink((home_ + "/dotfiles/gone.desktop").c_str(), Entry().c_str()), 0);
    }
    if (c.setup == OthersFile) {
      Write(Entry(), ours);
      ASSERT_EQ(chown(Entry().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    if (c.setup == ReadOnlyFolder || c.setup == OthersHome) {
      ASSERT_EQ(system(("chown -R nobody '" + home_ + "'").c_str()), 0);
    }
    if (c.setup == ReadOnlyFolder) chmod(Autostart().c_str(), 0555);
    const std::map<std::string, std::string> before = Tree();

    for (bool install : {true, false}) {
      SCOPED_TRACE(install ? "install" : "uninstall");
      const AutostartResult r = c.asNobody ? RunAs(nobody->pw_uid, nobody->pw_gid, install) : Run(install);
      const bool refused = install ? c.install : c.uninstall;
      EXPECT_EQ(r.ok, !refused) << Joined(r);
      if (refused) {
        ASSERT_EQ(r.lines.size(), 1u) << Joined(r);
        const std::string start = (install ? "cannot write " : "cannot remove ") + Entry() + ": ";
        if (c.setup == OthersHome) {
          EXPECT_NE(r.lines[0].find("the folder " + home_ + " belongs to nobody, not to root: run it as nobody "
                                    "(sudo -u nobody mipo-saver -" +
                                    std::string(install ? "install" : "uninstall") + "-autostart)"),
                    std::string::npos)
              << r.lines[0];
        } else {
          EXPECT_EQ(r.lines[0].rfind(start + c.why, 0), 0u) << r.lines[0];
        }
        EXPECT_NE(r.lines[0].find("; nothing changed"), std::string::npos) << r.lines[0];
      }
      EXPECT_EQ(Tree(), before);
    }
    EXPECT_EQ(system(("chmod -R u+w '" + home_ + "'; chown -R root '" + home_ + "'; rm -rf '" + home_ +
                      "/.config' '" + home_ + "/dotfiles'")
                         .c_str()),
              0);
  }
}

// Where XDG_CONFIG_HOME points, the entry goes; a link to a config folder
// elsewhere in the home is followed.
TEST_F(AutostartFileTest, TheConfigFolderIsXdgConfigHome) {
  mkdir((home_ + "/dotfiles").c_str(), 0755);
  ASSERT_EQ(symlink("dotfiles", (home_ + "/.config").c_str()), 0);
  setup_.configHome = home_ + "/.config";
  ASSERT_TRUE(Run(true).ok);
  EXPECT_EQ(Read(home_ + "/dotfiles/autostart/mipo-saver.desktop"), AutostartEntry(setup_.program, "10", 1));
  ASSERT_TRUE(Run(false).ok);
  struct stat st {};
  EXPECT_NE(stat((home_ + "/dotfiles/autostart").c_str(), &st), 0);
  EXPECT_EQ(lstat((home_ + "/.config").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The session's resident saver: started by install (detached, holding the
// session's lock), not twice, started anew for other MINUTES, and stopped
// by uninstall; a lock held by anything else is never signalled.
class AutostartSessionTest : public AutostartFileTest {
 protected:
  void SetUp() override {
    AutostartFileTest::SetUp();
    runtime_ = top_ + "/run";
    mkdir(runtime_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    setup_.program = MIPO_IDLE_STANDIN;
    setup_.lockPath = IdleLockFile(runtime_.c_str(), "wayland-test");
    setup_.lockFolder = runtime_;
  }
  void TearDown() override {
    if (const pid_t p = LockHolder(setup_.lockPath)) kill(p, SIGKILL);
    AutostartFileTest::TearDown();
  }
  // Whether pid has ended (a zombie left to its reaper counts).
  static bool Gone(pid_t pid) {
    std::string stat;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::getline(in, stat);
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
  }
  static pid_t PidIn(const std::string& line) {
    const size_t at = line.find("(pid ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(line.c_str() + at + 5));
  }
  std::string runtime_;
};

TEST_F(AutostartSessionTest, InstallStartsItOnceAndUninstallStopsIt) {
  AutostartResult r = Run(true);
  ASSERT_TRUE(r.ok) << Joined(r);
  ASSERT_EQ(r.lines.size(), 2u) << Joined(r);
  EXPECT_EQ(r.lines[1].rfind("started the saver for this session (pid ", 0), 0u) << Joined(r);
  const pid_t first = PidIn(r.lines[1]);
  EXPECT_EQ(LockHolder(setup_.lockPath), first);
  EXPECT_TRUE(IsOurIdle(first));
  EXPECT_EQ(IdleMinutesOf(first), "10");
  // Out of this session (and so of its terminal), and nobody's child here.
  EXPECT_NE(getsid(first), getsid(0));
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);

  r = Run(true);
  ASSERT_TRUE(r.ok) << Joined(r);
  EXPECT_EQ(r.lines[1], "the saver already runs for this session (pid " + std::to_string(first) + ")");

  setup_.minutes = "0.5";
  r = Run(true);
  ASSERT_TRUE(r.ok) << Joined(r);
  EXPECT_EQ(r.lines[0].rfind("rewrote ", 0), 0u) << Joined(r);
  const pid_t second = PidIn(r.lines[1]);
  EXPECT_TRUE(Gone(first));
  EXPECT_NE(second, first);
  EXPECT_EQ(IdleMinutesOf(second), "0.5");

  r = Run(false);
  ASSERT_TRUE(r.ok) << Joined(r);
  ASSERT_EQ(r.lines.size(), 2u) << Joined(r);
  EXPECT_EQ(r.lines[1], "stopped the saver running for the session (pid " + std::to_string(second) + ")");
  EXPECT_TRUE(Gone(second));
  EXPECT_EQ(LockHolder(setup_.lockPath), 0);
}

TEST_F(AutostartSessionTest, ALockHeldByAnotherProgramIsLeftAlone) {
  // This test's child holds the lock: not mipo-saver -idle.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(setup_.lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
    const ssize_t n = write(ready[1], locked ? "1" : "0", 1);
    (void)n;
    pause();
    _exit(0);
  }
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, '1');
  EXPECT_EQ(LockHolder(setup_.lockPath), holder);
  EXPECT_FALSE(IsOurIdle(holder));

  AutostartResult r = Run(true);
  EXPECT_FALSE(r.ok) << Joined(r);
  EXPECT_NE(Joined(r).find("process " + std::to_string(holder) + " holds the session's lock"), std::string::npos)
      << Joined(r);
  r = Run(false);
  EXPECT_NE(Joined(r).find("left process " + std::to_string(holder) + " alone"), std::string::npos) << Joined(r);
  EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0);  // still runs
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(AutostartSessionTest, ASaverThatCannotStartIsSaid) {
  const struct {
    const char* program;
    const char* why;
  } cases[] = {
      {"/bin/false", "the saver did not start for this session: it ended at once; run \"/bin/false -idle 10\""},
      {"/nonexistent/mipo-saver", "the saver did not start for this session: cannot run /nonexistent/mipo-saver: "
                                  "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    setup_.program = c.program;
    const AutostartResult r = Run(true);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.lines.size(), 2u) << Joined(r);
    EXPECT_EQ(r.lines[1].rfind(c.why, 0), 0u) << r.lines[1];
    ASSERT_TRUE(Run(false).ok);
  }
}

}  // namespace
