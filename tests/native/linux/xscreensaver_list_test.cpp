// Our entry in ~/.xscreensaver: added after the last entry, every other
// byte kept, taken out again to the byte; the file's owner, mode and link
// kept; files it cannot understand, may not or cannot write are left as
// they were, with the reason on one line.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "xscreensaver_list.h"
#include "xscreensaver_reading.h"
#include "xscreensaver_shapes.h"

namespace {

using xss_shapes::kDefaults;
using xss_shapes::kDefaultsEntries;

const char kEntry[] = "\"Mipomipo\"  mipo-saver --root";

// Every change AddToList makes to a file with a list is one insertion:
// the edited text with some run of bytes cut out is the original.
bool IsOneInsertion(const std::string& before, const std::string& after) {
  if (after.size() <= before.size()) return false;
  size_t a = 0;
  while (a < before.size() && before[a] == after[a]) ++a;
  const size_t cut = after.size() - before.size();
  return after.compare(a + cut, std::string::npos, before, a, std::string::npos) == 0;
}

const ListDefaults kDefaultsFile{kDefaults, "/etc/X11/app-defaults/XScreenSaver"};

// Adding to every shape puts our entry where the table says, once; taking
// it out gives back the very bytes (or no file).
TEST(XscreensaverList, EveryShapeTakesUsAtTheNumberAndGivesTheBytesBack) {
  for (const xss_shapes::Shape& s : xss_shapes::Shapes()) {
    SCOPED_TRACE(s.what);
    const std::string* file = s.exists ? &s.text : nullptr;
    const ListEdit added = AddToList(file, &kDefaultsFile);
    ASSERT_EQ(added.error, "");
    EXPECT_TRUE(added.changed);
    EXPECT_FALSE(added.noFile);
    EXPECT_EQ(added.entry, s.entry);
    EXPECT_NE(added.text.find(kEntry), std::string::npos) << added.text;
    if (s.exists && s.text.find("programs:") != std::string::npos) {
      EXPECT_TRUE(IsOneInsertion(s.text, added.text)) << added.text;
    }

    const ListEdit again = AddToList(&added.text, &kDefaultsFile);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.text, added.text);
    EXPECT_EQ(again.entry, s.entry);

    const ListEdit removed = RemoveFromList(&added.text, &kDefaultsFile);
    ASSERT_EQ(removed.error, "");
    EXPECT_TRUE(removed.changed);
    EXPECT_EQ(removed.noFile, !s.exists);
    if (s.exists) {
      EXPECT_EQ(removed.text, s.text);
    }
  }
}

struct PresentCase {
  const char* file;
  int entry;
  bool off;
};

// Ours is exactly the entry install writes, whatever blanks the settings
// program puts around its words and whether it switched it off.
TEST(XscreensaverList, OursIsExactlyTheEntryInstallWrites) {
  const PresentCase present[] = {
      {"programs: a \\n\\\n \"Mipomipo\"  mipo-saver --root \\n\n", 2, false},
      {"programs: a \\n\\\n-\t\t\"Mipomipo\" \t mipo-saver\t--root   \\n\n", 2, true},
      {"Programs: a \\n \"Mipomipo\" mipo-saver --root \\n\n", 2, false},  // the case of names does not count
      {"programs: a \\n\\\n \"Mipomipo\" mipo-saver --root \\n\\\n-\"Mipomipo\" mipo-saver --root\n", 2, false},
  };
  for (const PresentCase& c : present) {
    SCOPED_TRACE(c.file);
    const std::string file = c.file;
    const ListEdit e = AddToList(&file, nullptr);
    EXPECT_EQ(e.error, "");
    EXPECT_FALSE(e.changed);
    EXPECT_EQ(e.text, c.file);
    EXPECT_EQ(e.entry, c.entry);
    EXPECT_EQ(e.switchedOff, c.off);
    const ListEdit r = RemoveFromList(&file, nullptr);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.text, file.substr(0, 9) + " a \\n\n") << r.text;
  }
}

// An entry the user wrote that runs mipo-saver is the user's: install adds
// ours beside it, uninstall takes only ours, and the bytes come back.
TEST(XscreensaverList, TheUsersOwnEntriesOfTheHackAreTheirs) {
  for (const char* theirs : {"-  \"Big cat, quiet\" mipo-saver --root -scale 4 -volume 20", "mipo-saver --root",
                             "\"Mipomipo\"  mipo-saver --root -no-music", "GL: \"Mipomipo\" mipo-saver --root",
                             "\"Mipomipo\" /usr/libexec/xscreensaver/mipo-saver --root",
                             "\"mipomipo\" mipo-saver --root", "\"Mipomipo\"  mipo-saver  -root"}) {
    SCOPED_TRACE(theirs);
    const std::string file = "programs: a \\n\\\n" + std::string(theirs) + " \\n\n";
    EXPECT_FALSE(RemoveFromList(&file, nullptr).changed);
    const ListEdit added = AddToList(&file, nullptr);
    ASSERT_EQ(added.error, "");
    EXPECT_TRUE(added.changed);
    EXPECT_EQ(added.entry, 3);
    const ListEdit removed = RemoveFromList(&added.text, nullptr);
    EXPECT_TRUE(removed.changed);
    EXPECT_EQ(removed.text, file);
  }
}

// "selected" read as the daemon reads a number (the daemon's own reading
// is checked in the hack's tests under the real xscreensaver).
TEST(XscreensaverList, SelectedIsReadAsTheDaemonReadsNumbers) {
  const struct {
    const char* value;
    int n;
  } numbers[] = {{"3", 3},         {"0x3", 3},        {"0X1f", 31},    {"0x 3", 3},   {"010", 10},
                 {"+3", 3},        {"-1", -1},        {"3.0", 0},      {"3.5", 0},    {"three", 0},
                 {"3x", 0},        {"0x", 0},         {"", 0},         {"0x3.0", 0},  {"- 3", 0},
                 {"4294967299", 3}, {"0x100000003", 3}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(xss::DaemonInteger(c.value), c.n);
  }
  // Taking ours out from before the entry selected moves it down by one.
  const std::string file = "selected: 0x3\nprograms: a \\n \"Mipomipo\" mipo-saver --root \\n b \\n c \\n d \\n\n";
  EXPECT_EQ(RemoveFromList(&file, nullptr).text, "selected: 2\nprograms: a \\n b \\n c \\n d \\n\n");
}

// Only the list xscreensaver reads counts: its "programs" (not "*programs",
// not "programs " before the colon), the last one when there are several.
TEST(XscreensaverList, TheListIsTheOneXscreensaverReads) {
  const struct {
    const char* file;
    int entry;
    const char* after;  // the file with us added
  } cases[] = {
      {"programs: a \\n\nprograms: b \\n c \\n\n", 3,
       "programs: a \\n\nprograms: b \\n c \\n\\\n\t\t\t\t\"Mipomipo\"  mipo-saver --root\\n\n"},
      {"*programs: a \\n\nprograms : b \\n\nprograms: c \\n\n", 2,
       "*programs: a \\n\nprograms : b \\n\nprograms: c \\n\\\n\t\t\t\t\"Mipomipo\"  mipo-saver --root\\n\n"},
      // A backslash before the line end only joins the lines when nothing,
      // not even a carriage return, comes between.
      {"programs: a \\n\\\r\nlock: False\r\n", 2,
       "programs: a \\n \"Mipomipo\"  mipo-saver --root\\n\\\r\nlock: False\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = c.file;
    const ListEdit e = AddToList(&file, nullptr);
    ASSERT_EQ(e.error, "");
    EXPECT_EQ(e.entry, c.entry);
    EXPECT_EQ(e.text, c.after);
    EXPECT_EQ(RemoveFromList(&e.text, nullptr).text, file);
  }
}

// Taking our entry out keeps "selected" naming the entry it named; when it
// named ours, it names the first and the edit says so.
TEST(XscreensaverList, SelectedKeepsNamingItsEntry) {
  const std::string list = "programs: a \\n\\\n \"Mipomipo\" mipo-saver --root \\n\\\n b \\n\\\n c \\n\n";
  const struct {
    const char* selected;
    const char* after;
    bool said;
  } cases[] = {
      {"selected: 0\n", "selected: 0\n", false},
      {"selected: 2\n", "selected: 1\n", false},
      {"selected:\t3  \n", "selected:\t2  \n", false},
      {"selected: -1\n", "selected: -1\n", false},
      {"selected: 1\n", "selected: 0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    const std::string file = "mode: one\n" + std::string(c.selected) + list;
    const ListEdit r = RemoveFromList(&file, nullptr);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.text, "mode: one\n" + std::string(c.after) + "programs: a \\n\\\n b \\n\\\n c \\n\n");
    EXPECT_EQ(r.selectedMoved, c.said);
  }
}

// A list that install copied from the defaults goes again with our entry
// while nobody changed it; once the user has, only our entry goes.
TEST(XscreensaverList, TheCopiedDefaultsGoOnlyWhileUnchanged) {
  const std::string mine = "mode: one\nlock: False\n";
  ListEdit added = AddToList(&mine, &kDefaultsFile);
  ASSERT_EQ(added.error, "");
  // The user adds a hack of their own after ours.
  const std::string changed = added.text.substr(0, added.text.rfind('\n')) + "\\\n\tmine --root \\n\n";
  const ListEdit r = RemoveFromList(&changed, &kDefaultsFile);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.text.find("mipo-saver"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("mine --root"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("qix --root"), std::string::npos) << r.text;
  EXPECT_FALSE(r.noFile);
}

TEST(XscreensaverList, TextItCannotReadIsRefused) {
  const struct {
    std::string file;
    const char* error;
  } cases[] = {
      {std::string("programs: a \\n\n\0\0\0", 17), "it holds binary data"},
      {"mode: one\nselected: 2\nprograms: a \\n b \\n\n",
       "its selected: 2 names no entry of the list (it has 2), and adding one would make it name ours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(AddToList(&c.file, nullptr).error, c.error);
  }
  EXPECT_EQ(RemoveFromList(&cases[0].file, nullptr).error, cases[0].error);
}

// The file level: a home folder of the test's own; the editor runs in
// this process or, to meet the permissions root would ignore, in a child
// process as another user.
class ListFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mipo-list-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    top_ = name;
    chmod(top_.c_str(), 0755);
    home_ = top_ + "/home";
    mkdir(home_.c_str(), 0755);
    defaults_ = top_ + "/XScreenSaver";
    Write(defaults_, kDefaults);
  }
  void TearDown() override {
    if (!mounted_.empty()) umount(mounted_.c_str());
    std::string cmd = "rm -rf '" + top_ + "'";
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
  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
  }
  ListResult Run(ListAction a, const ListHook& hook = {}, const std::string& home = "") {
    return EditXscreensaverList(a, home.empty() ? home_ : home, {top_ + "/missing", defaults_}, hook);
  }
  // Runs the edit as another user, in a child process.
  ListResult RunAs(uid_t uid, gid_t gid, ListAction a, const std::string& home = "") {
    int fds[2];
    if (pipe(fds) != 0) return {false, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      ListResult r{false, "cannot become that user"};
      if (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0)
        r = Run(a, {}, home);
      const std::string out = (r.ok ? "1" : "0") + r.message;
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
    if (out.empty()) return {false, "the child said nothing"};
    return {out[0] == '1', out.substr(1)};
  }
  static const passwd* Nobody() { return getpwnam("nobody"); }
  void GiveHomeTo(uid_t uid, gid_t gid) {
    for (const std::string& p : {home_, File()}) {
      if (Exists(p)) {
        ASSERT_EQ(lchown(p.c_str(), uid, gid), 0) << p;
      }
    }
  }
  std::string File() const { return home_ + "/.xscreensaver"; }
  std::string Backup() const { return home_ + "/.xscreensaver.bak-mipo"; }
  std::string top_, home_, defaults_, mounted_;
};

// install then uninstall, on every shape, as the owner would run it (as
// root, then as nobody in a home of nobody's, where the folder's and the
// file's permissions count), with its mode and group kept; the backup
// holds the file as it was before each change.
TEST_F(ListFileTest, InstallThenUninstallGivesBackTheSameFile) {
  const passwd* nobody = Nobody();
  ASSERT_TRUE(nobody);
  for (bool asNobody : {false, true}) {
    if (asNobody && getuid() != 0) continue;  // as a user, the first round is theirs already
    for (const xss_shapes::Shape& s : xss_shapes::Shapes()) {
      for (mode_t mode : {0644, 0600}) {
        SCOPED_TRACE(std::string(s.what) + (asNobody ? ", as nobody" : "") + ", mode " +
                     std::to_string(mode));
        if (s.exists) {
          Write(File(), s.text);
          chmod(File().c_str(), mode);
        }
        // Root's file in a group of its own.
        if (s.exists && !asNobody && getuid() == 0) {
          ASSERT_EQ(chown(File().c_str(), 0, 100), 0);
        }
        if (asNobody) GiveHomeTo(nobody->pw_uid, nobody->pw_gid);
        const struct stat before = Stat(File());
        auto run = [&](ListAction a) { return asNobody ? RunAs(nobody->pw_uid, nobody->pw_gid, a) : Run(a); };

        ListResult r = run(ListAction::Add);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_NE(r.message.find("-select " + std::to_string(s.entry) + " "), std::string::npos) << r.message;
        const std::string added = Read(File());
        struct stat st = Stat(File());
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (s.exists) {
          EXPECT_EQ(Read(Backup()), s.text);
          EXPECT_EQ(st.st_mode & 07777, mode);
          EXPECT_EQ(st.st_uid, before.st_uid);
          EXPECT_EQ(st.st_gid, before.st_gid);
          EXPECT_EQ(Stat(Backup()).st_mode & 07777, mode);
          EXPECT_EQ(Stat(Backup()).st_uid, before.st_uid);
        } else {
          EXPECT_FALSE(Exists(Backup()));
          EXPECT_EQ(st.st_uid, asNobody ? nobody->pw_uid : getuid());
        }

        r = run(ListAction::Remove);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(Read(Backup()), added);
        if (s.exists) {
          EXPECT_EQ(Read(File()), s.text);
          st = Stat(File());
          EXPECT_EQ(st.st_mode & 07777, mode);
          EXPECT_EQ(st.st_uid, before.st_uid);
          EXPECT_EQ(st.st_gid, before.st_gid);
        } else {
          EXPECT_FALSE(Exists(File()));
        }
        unlink(File().c_str());
        unlink(Backup().c_str());
        if (!s.exists) break;  // no mode to vary
      }
    }
  }
}

TEST_F(ListFileTest, ALinkedFileIsEditedWhereItLivesAndStaysLinked) {
  const std::string real = top_ + "/dotfiles/xscreensaver";
  mkdir((top_ + "/dotfiles").c_str(), 0755);
  const std::string mine = "programs: a \\n\n";
  Write(real, mine);
  chmod(real.c_str(), 0600);
  ASSERT_EQ(symlink("../dotfiles/xscreensaver", File().c_str()), 0);
  for (ListAction a : {ListAction::Add, ListAction::Remove}) {
    const ListResult r = Run(a);
    EXPECT_TRUE(r.ok) << r.message;
    struct stat st = Stat(File());
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    char target[256] = {};
    ASSERT_GT(readlink(File().c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../dotfiles/xscreensaver");
    EXPECT_EQ(Stat(real).st_mode & 07777, 0600u);
  }
  EXPECT_EQ(Read(real), mine);
}

// Whatever stops it, the file (or its absence) is as it was, no backup is
// made, and one line says why.
TEST_F(ListFileTest, WhatItMayNotOrCannotDoLeavesTheFileAlone) {
  const passwd* nobody = Nobody();
  ASSERT_TRUE(nobody);
  const std::string fine = "lock: False\nprograms: a \\n\n";
  const std::string withUs = "programs: a \\n \"Mipomipo\"  mipo-saver --root \\n\n";
  const std::string othersHome =
      "the folder " + home_ + " belongs to nobody, not to root: run it as nobody (sudo -u nobody mipo-saver -";
  // Over the size limit, yet a file xscreensaver reads: one long comment.
  const std::string large = "# " + std::string(16 << 20, 'x') + "\n" + fine;
  // Exactly at the limit: adding to it would take it past, and uninstall
  // would then refuse what install had made.
  const std::string full = "# " + std::string((16 << 20) - 3 - fine.size(), 'x') + "\n" + fine;
  enum Setup { Plain, Dangling, ReadOnlyFile, ReadOnlyFolder, FullDisk, OthersFile, OthersHome, HardLink };
  const struct {
    const char* what;
    Setup setup;
    const char* text;  // null: no file
    bool asNobody;     // run as nobody: root would pass the permission
    const char* why;   // what the message says after "cannot change <file>: "
  } cases[] = {
      {"a link to a file not there yet", Dangling, nullptr, false, "it is a link to "},
      {"read-only", ReadOnlyFile, fine.c_str(), false, "it is read-only"},
      {"a home folder it may not write in", ReadOnlyFolder, fine.c_str(), true, "Permission denied"},
      {"no room for the new file", FullDisk, fine.c_str(), false, "No space left on device"},
      {"another user's file (root with their HOME)", OthersFile, fine.c_str(), false, othersHome.c_str()},
      {"another user's home without the file", OthersHome, nullptr, false, othersHome.c_str()},
      {"another user's file, to take us out", OthersFile, withUs.c_str(), false, othersHome.c_str()},
      // A new file would keep only one of its names; an edit in place
      // could be left half-written.
      {"a file with a second name (a hard link)", HardLink, withUs.c_str(), false,
       "it has 2 names (hard links): a changed file would keep only this one; make it one file (or a "
       "symbolic link) first"},
      {"over 16 MiB", Plain, large.c_str(), false, "it is larger than 16 MiB, which no settings file needs"},
      {"exactly 16 MiB", Plain, full.c_str(), false,
       "the changed file would be larger than 16 MiB, which no settings file needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.setup == FullDisk || c.setup == OthersFile || c.setup == OthersHome || c.asNobody) &&
        getuid() != 0) {
      continue;  // needs root to set up
    }
    if (c.setup == FullDisk) {
      ASSERT_EQ(mount("tmpfs", home_.c_str(), "tmpfs", 0, "size=16k,mode=0755"), 0);
      mounted_ = home_;
    }
    if (c.text) Write(File(), c.text);
    if (c.setup == Dangling) {
      ASSERT_EQ(symlink((top_ + "/dotfiles/gone").c_str(), File().c_str()), 0);
    }
    if (c.setup == ReadOnlyFile) chmod(File().c_str(), 0444);
    if (c.setup == HardLink) {
      ASSERT_EQ(link(File().c_str(), (top_ + "/second-name").c_str()), 0);
    }
    if (c.setup == ReadOnlyFolder) {
      GiveHomeTo(nobody->pw_uid, nobody->pw_gid);
      chmod(home_.c_str(), 0555);
    }
    if (c.setup == FullDisk) {
      // Fill what is left with a file of blocks.
      std::ofstream fill(home_ + "/fill", std::ios::binary);
      const std::string block(512, 'x');
      while (fill.write(block.data(), block.size()) && fill.flush()) {
      }
    }
    if (c.setup == OthersFile || c.setup == OthersHome) GiveHomeTo(nobody->pw_uid, nobody->pw_gid);
    const struct stat before = Stat(File());
    const std::string text = c.text ? Read(File()) : "";

    for (ListAction a : {ListAction::Add, ListAction::Remove}) {
      if (c.text == withUs.c_str() && a == ListAction::Add) continue;  // nothing to add
      if ((c.text == fine.c_str() || c.text == large.c_str() || c.text == full.c_str()) &&
          a == ListAction::Remove)
        continue;
      if (!c.text && c.setup == OthersHome && a == ListAction::Remove) continue;
      const ListResult r = c.asNobody ? RunAs(nobody->pw_uid, nobody->pw_gid, a) : Run(a);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message.rfind("cannot change " + File() + ": " + c.why, 0), 0u) << r.message;
      EXPECT_NE(r.message.find("; the file is unchanged"), std::string::npos) << r.message;
      EXPECT_EQ(r.message.find('\n'), std::string::npos);
      if (c.setup == Dangling) {
        EXPECT_NE(r.message.find(top_ + "/dotfiles/gone, which does not exist"), std::string::npos)
            << r.message;
      }
      const struct stat after = Stat(File());
      EXPECT_EQ(Exists(File()), c.text || c.setup == Dangling);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_ino, before.st_ino);
      if (c.text) {
        EXPECT_EQ(Read(File()), text);
      }
      EXPECT_FALSE(Exists(Backup()));
    }
    if (!mounted_.empty()) {
      ASSERT_EQ(umount(mounted_.c_str()), 0);
      mounted_.clear();
    }
    chmod(home_.c_str(), 0755);
    GiveHomeTo(0, 0);
    unlink(File().c_str());
    if (c.setup == HardLink) {
      EXPECT_EQ(Read(top_ + "/second-name"), c.text);
      unlink((top_ + "/second-name").c_str());
    }
  }
}

// The tool acts only as the user whose home it is, and only on what that
// user owns on the way to the file: root with another user's HOME, a link
// another user planted, a folder others may write, another user's file.
// Each is refused, and nothing anywhere changes: not the file a link
// points to, not the backup.
TEST_F(ListFileTest, OnlyTheHomesOwnerActsOnlyOnWhatItOwns) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to make the other users' files";
  const passwd* nobody = Nobody();
  ASSERT_TRUE(nobody);
  const uid_t nb = nobody->pw_uid;
  const gid_t ng = nobody->pw_gid;
  const std::string text = "lock: False\nprograms: a \\n\n";
  const std::string withUs = "programs: a \\n\\\n \"Mipomipo\"  mipo-saver --root \\n\n";
  enum Setup { RootToRootsSecret, PlantedLink, OthersMayWriteFolder, RootsFileInTheHome };
  const struct {
    const char* what;
    Setup setup;
    bool asNobody;
    std::string why;  // after "cannot change <file>: "
  } cases[] = {
      {"root, another user's HOME, their link to root's file in a folder only root reads", RootToRootsSecret, false,
       "the folder " + home_ + " belongs to nobody, not to root: run it as nobody (sudo -u nobody mipo-saver -"},
      {"a link in the user's home that another user made", PlantedLink, true,
       "the link " + File() + " belongs to root, not to nobody"},
      {"the user's link to a file in a folder others may write", OthersMayWriteFolder, true,
       "others may write the folder " + top_ + "/shared"},
      {"root's file in the user's home", RootsFileInTheHome, true, "it belongs to root, not to nobody"},
  };
  for (const auto& c : cases) {
    for (const std::string* content : {&text, &withUs}) {
      SCOPED_TRACE(std::string(c.what) + (content == &withUs ? ", to take us out" : ", to add us"));
      std::string real;  // where the file really is
      ASSERT_EQ(lchown(home_.c_str(), nb, ng), 0);
      switch (c.setup) {
        case RootToRootsSecret:
          mkdir((top_ + "/secret").c_str(), 0700);
          real = top_ + "/secret/settings";
          Write(real, *content);
          chmod(real.c_str(), 0600);
          ASSERT_EQ(symlink(real.c_str(), File().c_str()), 0);
          ASSERT_EQ(lchown(File().c_str(), nb, ng), 0);
          break;
        case PlantedLink:
          mkdir((home_ + "/dotfiles").c_str(), 0755);
          ASSERT_EQ(chown((home_ + "/dotfiles").c_str(), nb, ng), 0);
          real = home_ + "/dotfiles/xscreensaver";
          Write(real, *content);
          ASSERT_EQ(chown(real.c_str(), nb, ng), 0);
          ASSERT_EQ(symlink("dotfiles/xscreensaver", File().c_str()), 0);  // root's link
          break;
        case OthersMayWriteFolder:
          mkdir((top_ + "/shared").c_str(), 0777);
          chmod((top_ + "/shared").c_str(), 0777);  // not sticky: anyone may swap the file
          real = top_ + "/shared/xscreensaver";
          Write(real, *content);
          ASSERT_EQ(chown(real.c_str(), nb, ng), 0);
          ASSERT_EQ(symlink(real.c_str(), File().c_str()), 0);
          ASSERT_EQ(lchown(File().c_str(), nb, ng), 0);
          break;
        case RootsFileInTheHome:
          real = File();
          Write(real, *content);
          break;
      }
      const struct stat before = Stat(real);
      const ListAction a = content == &text ? ListAction::Add : ListAction::Remove;
      const ListResult r = c.asNobody ? RunAs(nb, ng, a) : Run(a);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message.rfind("cannot change " + File() + ": " + c.why, 0), 0u) << r.message;
      EXPECT_EQ(r.message.find('\n'), std::string::npos);
      EXPECT_EQ(Read(real), *content);
      EXPECT_EQ(Stat(real).st_ino, before.st_ino);
      EXPECT_FALSE(Exists(Backup()));
      const std::string cleanUp = "rm -rf '" + top_ + "/secret' '" + top_ + "/shared' '" + home_ + "'";
      ASSERT_EQ(std::system(cleanUp.c_str()), 0);
      mkdir(home_.c_str(), 0755);
    }
  }
}

// Another program saves the file between our reading it and replacing
// it: we start over from what it saved; when it keeps saving, we give up
// and its last save stays.
TEST_F(ListFileTest, ASaveMeanwhileIsKeptNotLost) {
  const std::string mine = "mode: one\nprograms: a \\n\n";
  const std::string theirs = "mode: one\nprograms: b \\n\n";  // the same size
  const struct {
    const char* what;
    int saves;  // tries on which the other program saves first
    std::function<void(const std::string&)> save;
  } cases[] = {
      {"a new file renamed over it", 1,
       [&](const std::string& path) {
         Write(path + ".new", theirs);
         rename((path + ".new").c_str(), path.c_str());
       }},
      {"rewritten in place, same size, same time", 1,
       [&](const std::string& path) {
         struct stat st = Stat(path);
         Write(path, theirs);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, path.c_str(), times, 0);
       }},
      {"saved again and again", 1000, [&](const std::string& path) {
         Write(path + ".new", theirs + "# " + std::to_string(std::rand()) + "\n");
         rename((path + ".new").c_str(), path.c_str());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(File(), mine);
    // The backup changes only when the edit lands.
    const std::string older = "# the backup of an earlier run\n";
    Write(Backup(), older);
    int tries = 0;
    const ListResult r = Run(ListAction::Add, [&](int attempt) {
      tries = attempt;
      if (attempt <= c.saves) c.save(File());
    });
    const std::string now = Read(File());
    if (c.saves < 1000) {
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_EQ(tries, 2);
      EXPECT_EQ(now, "mode: one\nprograms: b \\n\\\n\t\t\t\t" + std::string(kEntry) + "\\n\n");
      EXPECT_EQ(Read(Backup()), theirs);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message, "cannot change " + File() +
                               ": another program kept changing it meanwhile (5 tries); the file is "
                               "unchanged");
      EXPECT_EQ(now.rfind(theirs, 0), 0u) << now;
      EXPECT_EQ(Read(Backup()), older);
    }
    // Nothing made aside is left behind.
    DIR* dir = opendir(home_.c_str());
    ASSERT_TRUE(dir);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
    EXPECT_EQ(names.size(), 4u) << testing::PrintToString(names);  // ., .., the file, the backup
    unlink(Backup().c_str());
  }
}

TEST_F(ListFileTest, TheMessagesSayWhatWasDone) {
  const std::string mine = "mode: one\nselected: 1\nprograms: a \\n\\\n  b \\n\n";
  Write(File(), mine);
  ListResult r = Run(ListAction::Add);
  EXPECT_EQ(r.message, "added \"Mipomipo\" to the list of hacks in " + File() +
                           " as entry 3 (xscreensaver-command -select 3 shows it); the old file is " + Backup());
  r = Run(ListAction::Add);
  EXPECT_EQ(r.message, "\"Mipomipo\" is already entry 3 of the list in " + File() + "; nothing changed");
  r = Run(ListAction::Remove);
  EXPECT_EQ(r.message, "took \"Mipomipo\" out of the list of hacks in " + File() + "; the old file is " + Backup());
  r = Run(ListAction::Remove);
  EXPECT_EQ(r.message, "\"Mipomipo\" is not in the list of hacks in " + File() + "; nothing changed");

  Write(File(), "mode: one\nselected: 2\nprograms: a \\n\\\n  b \\n\\\n \"Mipomipo\" mipo-saver --root \\n\n");
  r = Run(ListAction::Remove);
  EXPECT_EQ(r.message, "took \"Mipomipo\" out of the list of hacks in " + File() +
                           "; it was the selected entry, so selected: now names the first; the old file is " + Backup());
  unlink(File().c_str());

  r = Run(ListAction::Add);
  EXPECT_EQ(r.message, "made " + File() + " from xscreensaver's defaults in " + defaults_ +
                           " with \"Mipomipo\" as entry 4 (xscreensaver-command -select 4 shows it)");
  r = Run(ListAction::Remove);
  EXPECT_EQ(r.message, "took \"Mipomipo\" out: " + File() +
                           " held only what install had made, and is gone; the old file is " + Backup());
  r = Run(ListAction::Remove);
  EXPECT_EQ(r.message, "there is no " + File() + ", so no list to take \"Mipomipo\" out of");
  r = EditXscreensaverList(ListAction::Add, home_, {top_ + "/missing"}, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "cannot change " + File() +
                           ": there is no such file, and xscreensaver's defaults are not found (is "
                           "xscreensaver installed?); the file is unchanged");
  EXPECT_FALSE(Exists(File()));
}


// The files that cost the most to read: one long list of short entries,
// a great many short settings, settings full of escapes. The real program
// installs and uninstalls each of ~8 MB, and gives its bytes back, using at
// most 40 times the file's size at its peak. (That bound leaves room for
// the sanitizer build the tests run, whose shadow memory about doubles the
// release build's 6 to 17 times; reading the whole file into a copy per
// character once cost over 100 times.)
TEST_F(ListFileTest, AGreatFileCostsAFewTimesItsSize) {
  const size_t size = 8 << 20;
  struct Heavy {
    const char* what;
    std::string head;
    std::function<std::string(size_t)> piece;
    std::string tail;
  };
  const std::vector<Heavy> heavy = {
      {"a long list of short entries", "programs:\t\\\n",
       [](size_t i) { return "  qix" + std::to_string(i) + " --root \\n\\\n"; }, "  last --root \\n\n"},
      {"many short settings", "programs: a \\n\\\n b \\n\n",
       [](size_t i) { return "k" + std::to_string(i) + ": v\n"; }, ""},
      {"settings full of escapes", "programs: a \\n\\\n b \\n\n",
       [](size_t i) {
         std::string s = "e" + std::to_string(i) + ": ";
         for (int k = 0; k < 40; ++k) s += "\\t\\n\\\\";
         return s + "\n";
       },
       ""},
  };
  for (const Heavy& h : heavy) {
    SCOPED_TRACE(h.what);
    std::string text = h.head;
    for (size_t i = 0; text.size() < size; ++i) text += h.piece(i);
    text += h.tail;
    Write(File(), text);
    for (const char* action : {"-install-xscreensaver", "-uninstall-xscreensaver"}) {
      SCOPED_TRACE(action);
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("HOME", home_.c_str(), 1);
        // Freed memory goes back at once: what counts is what is held.
        setenv("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0", 1);
        execl(MIPO_SAVER_BIN, "mipo-saver", action, static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      struct rusage use {};
      ASSERT_EQ(wait4(pid, &status, 0, &use), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      const double peak = static_cast<double>(use.ru_maxrss) * 1024;  // ru_maxrss is in KiB
      EXPECT_LE(peak, 40.0 * static_cast<double>(text.size()))
          << "peak " << peak / (1 << 20) << " MiB for " << text.size() / (1 << 20) << " MiB";
    }
    EXPECT_EQ(Read(File()), text);
  }
}

// The way to the home counts as much as the way from it: a link another
// user made, anywhere on it, could point the edit at any folder. Root's
// links are followed (root could do anything anyway); no other user's.
// A made-up second user plants them.
TEST_F(ListFileTest, TheWayToTheHomeHoldsNoOtherUsersLink) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to make the other users' links";
  const passwd* nobody = Nobody();
  ASSERT_TRUE(nobody);
  const uid_t nb = nobody->pw_uid;
  const gid_t ng = nobody->pw_gid;
  const uid_t bob = 4242;  // no such user: the attacker
  const std::string text = "lock: False\nprograms: a \\n\n";
  const std::string ww = top_ + "/ww";  // root's, anyone may add to it (like /tmp)
  enum Setup { BobsLinkToTheUsersHome, BobsLinkToRootsFolder, BobsLinkInAParent, RootsLinkInAParent };
  const struct {
    const char* what;
    Setup setup;
    bool asNobody;
    std::string home;  // HOME as given
    std::string why;   // after "cannot change <home>/.xscreensaver: "; "" for done
  } cases[] = {
      {"another user's link in a sticky folder to the user's home", BobsLinkToTheUsersHome, true, ww + "/bl",
       "the link " + ww + "/bl belongs to uid 4242, not to nobody"},
      {"root, HOME through another user's link to root's folder", BobsLinkToRootsFolder, false, ww + "/rl",
       "the link " + ww + "/rl belongs to uid 4242, not to root"},
      {"another user's link in a parent folder", BobsLinkInAParent, true, top_ + "/up/home",
       "the link " + top_ + "/up belongs to uid 4242, not to nobody"},
      {"root's link in a parent folder", RootsLinkInAParent, true, top_ + "/up/home", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mkdir(ww.c_str(), 01777);
    chmod(ww.c_str(), 01777);
    std::string real = File();  // the file the edit would reach
    ASSERT_EQ(chown(home_.c_str(), nb, ng), 0);
    Write(File(), text);
    ASSERT_EQ(chown(File().c_str(), nb, ng), 0);
    switch (c.setup) {
      case BobsLinkToTheUsersHome:
        ASSERT_EQ(symlink(home_.c_str(), (ww + "/bl").c_str()), 0);
        ASSERT_EQ(lchown((ww + "/bl").c_str(), bob, bob), 0);
        break;
      case BobsLinkToRootsFolder:
        mkdir((top_ + "/root").c_str(), 0700);
        real = top_ + "/root/.xscreensaver";
        ASSERT_EQ(symlink((top_ + "/root").c_str(), (ww + "/rl").c_str()), 0);
        ASSERT_EQ(lchown((ww + "/rl").c_str(), bob, bob), 0);
        break;
      case BobsLinkInAParent:
      case RootsLinkInAParent:
        ASSERT_EQ(symlink(".", (top_ + "/up").c_str()), 0);
        if (c.setup == BobsLinkInAParent) ASSERT_EQ(lchown((top_ + "/up").c_str(), bob, bob), 0);
        break;
    }
    const bool existed = Exists(real);
    const std::string before = Read(real);
    const ListResult r = c.asNobody ? RunAs(nb, ng, ListAction::Add, c.home) : Run(ListAction::Add, {}, c.home);
    if (c.why.empty()) {
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_NE(Read(real), before);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message, "cannot change " + c.home + "/.xscreensaver: " + c.why + "; the file is unchanged");
      EXPECT_EQ(Exists(real), existed);
      EXPECT_EQ(Read(real), before);
    }
    const std::string cleanUp = "rm -rf '" + ww + "' '" + top_ + "/root' '" + top_ + "/up' '" + home_ + "'";
    ASSERT_EQ(std::system(cleanUp.c_str()), 0);
    mkdir(home_.c_str(), 0755);
  }
}

// Once the folder is found, everything happens in it: a link on the way
// flipped to another folder during the edit neither moves the change nor
// leaves anything made aside in either folder.
TEST_F(ListFileTest, AFolderFlippedDuringTheEditKeepsNothingAside) {
  const std::string a = top_ + "/a", b = top_ + "/b", way = top_ + "/way";
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  const std::string text = "lock: False\nprograms: a \\n\n";
  Write(a + "/.xscreensaver", text);
  Write(b + "/.xscreensaver", text);
  ASSERT_EQ(symlink(a.c_str(), way.c_str()), 0);
  const ListResult r = Run(
      ListAction::Add,
      [&](int attempt) {
        if (attempt != 1) return;
        unlink(way.c_str());
        ASSERT_EQ(symlink(b.c_str(), way.c_str()), 0);
      },
      way);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(Read(a + "/.xscreensaver"), text);  // the folder HOME no longer names
  EXPECT_NE(Read(b + "/.xscreensaver"), text);
  for (const std::string& folder : {a, b}) {
    DIR* dir = opendir(folder.c_str());
    ASSERT_TRUE(dir);
    std::vector<std::string> aside;
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).find(".mipo-") != std::string::npos) aside.push_back(e->d_name);
    closedir(dir);
    EXPECT_TRUE(aside.empty()) << folder << ": " << testing::PrintToString(aside);
  }
}

// A POSIX ACL as the kernel stores it: the version, then (tag, permissions,
// id) for each entry.
std::string Acl(const std::vector<std::array<uint32_t, 3>>& entries) {
  std::string acl(4, '\0');
  acl[0] = 2;
  for (const auto& e : entries) {
    const uint16_t tag = static_cast<uint16_t>(e[0]), perm = static_cast<uint16_t>(e[1]);
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    acl.append(reinterpret_cast<const char*>(&e[2]), 4);
  }
  return acl;
}

std::string AccessAcl(const std::string& path) {
  char buf[1024];
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The changed file and the backup are as readable as the file was, and no
// more: a default ACL on the home (which new files there inherit) gives
// nobody else a way in; an ACL the file had is kept.
TEST_F(ListFileTest, TheNewFileAndTheBackupHaveOnlyTheFilesAcl) {
  constexpr uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20, kAny = ~0u;
  const uint32_t bob = 4242;  // a made-up second user
  const std::string bobMayRead =
      Acl({{kUserObj, 6, kAny}, {kUser, 4, bob}, {kGroupObj, 4, kAny}, {kMask, 4, kAny}, {kOther, 0, kAny}});
  const std::string text = "lock: False\nprograms: a \\n\n";
  const struct {
    const char* what;
    bool fileAcl;  // the file has bob's entry itself
  } cases[] = {{"a default ACL on the home, none on the file", false}, {"an ACL on the file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(setxattr(home_.c_str(), "system.posix_acl_default", bobMayRead.data(), bobMayRead.size(), 0), 0)
        << strerror(errno);
    Write(File(), text);
    chmod(File().c_str(), 0640);
    if (c.fileAcl) {
      ASSERT_EQ(setxattr(File().c_str(), "system.posix_acl_access", bobMayRead.data(), bobMayRead.size(), 0), 0);
    } else {
      removexattr(File().c_str(), "system.posix_acl_access");  // inherited when the test wrote it
      chmod(File().c_str(), 0640);
    }
    const std::string acl = AccessAcl(File());
    ASSERT_EQ(acl.empty(), !c.fileAcl);
    for (ListAction a : {ListAction::Add, ListAction::Remove}) {
      const ListResult r = Run(a);
      ASSERT_TRUE(r.ok) << r.message;
      for (const std::string& p : {File(), Backup()}) {
        EXPECT_EQ(Stat(p).st_mode & 07777, 0640u) << p;
        EXPECT_EQ(AccessAcl(p), acl) << p;
      }
    }
    EXPECT_EQ(Read(File()), text);
    unlink(File().c_str());
    unlink(Backup().c_str());
    removexattr(home_.c_str(), "system.posix_acl_default");
  }
}

}  // namespace
