// The installer's file work over real temporary folders: a drive root with
// its Windows directory, and the installer's own folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "logo_files.h"

namespace {

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

// Each test works on a real temporary tree built by SetUp. Put, Package and System fill it, the
// installer functions change it, and Snapshot reads it all back as one value, so a single
// comparison shows a missing, extra or altered file.
class LogoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/logoinst-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // mkdir makes one level at a time, so "c" has to exist before "c/windows".
    mkdir((root_ + "/inst").c_str(), 0755);
    mkdir((root_ + "/c").c_str(), 0755);
    mkdir((root_ + "/c/windows").c_str(), 0755);
    // The arguments are the installer's folder, the Windows directory and the drive root, in that
    // order. The first logo file lives in the drive root, the other two in the Windows directory.
    paths_ = LogoMakePaths(root_ + "/inst", root_ + "/c/windows", root_ + "/c");
  }
  // Tests also call this by hand, followed by SetUp, to start afresh within one test body.
  void TearDown() override { RemoveAll(root_); }

  // "inst/logo.sys" and the like, relative to the fixture's root.
  void Put(const std::string& rel, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are written out
    // and the file closed before the next step looks at it. An existing file is overwritten; the
    // parent folder must already exist.
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  // The package's three files and, for each "1" in `system`, the system's
  // own file with its own bytes.
  void Package() {
    // These bytes differ from the system's for every file, so a snapshot shows whose file sits
    // under a name, not just that one is there.
    Put("inst/logo.sys", "our start-up logo");
    Put("inst/logos.sys", "our safe-to-switch-off screen");
    Put("inst/logow.sys", "our shutting-down screen");
  }
  // `which` needs three characters, in the order logo, logos, logow. "101" creates logo.sys and
  // logow.sys and leaves the system without a logos.sys.
  void System(const char* which) {
    if (which[0] == '1') Put("c/logo.sys", "system start-up logo");
    if (which[1] == '1') Put("c/windows/logos.sys", "system safe-to-switch-off screen");
    if (which[2] == '1') Put("c/windows/logow.sys", "system shutting-down screen");
  }
  // A case of a table starts afresh: the package installed over all three
  // system files.
  LogoRun FreshInstall() {
    // The old tree must go before SetUp, which overwrites root_ and with it the only record of
    // where that tree is.
    TearDown();
    SetUp();
    Package();
    System("111");
    return LogoInstall(paths_, LogoPlatformFileSystem());
  }
  // The map is ordered by path, so two snapshots compare equal whatever order readdir lists the
  // entries in.
  Tree Snapshot() const {
    Tree t;
    Walk(root_, "", t);
    return t;
  }
  // `flags` must hold at least kLogoFileCount characters; "101" marks the first and third files as
  // backed up.
  static LogoState State(bool installed, const char* flags) {
    LogoState s;
    s.installed = installed;
    for (int i = 0; i < kLogoFileCount; ++i) s.backedUp[i] = flags[i] == '1';
    return s;
  }

  // Holds no trailing slash; the helpers add the separator themselves.
  std::string root_;
  LogoPaths paths_;

 private:
  // `rel` is empty at the top level, so keys come out as "c/logo.sys" with no leading slash.
  static void Walk(const std::string& dir, const std::string& rel, Tree& t) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Following "." or ".." would recurse without end or climb out of the tree.
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name, r = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      lstat(path.c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        // The trailing slash tells a directory from an empty file, and gives an empty directory an
        // entry of its own.
        t[r + "/"] = "";
        Walk(path, r, t);
      } else {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        t[r] = ss.str();
      }
    }
    closedir(d);
  }
  // Works depth first, because rmdir accepts only an empty directory. A folder that can't be
  // opened, such as one already removed, is passed over.
  static void RemoveAll(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      // lstat doesn't follow links, so a link to a directory is unlinked itself and the tree it
      // points to is left alone.
      lstat(path.c_str(), &st);
      if (S_ISDIR(st.st_mode))
        RemoveAll(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
    rmdir(dir.c_str());
  }
};

// The CheckFiles table: the state (installed, backed-up flags) against the
// package files and backups present on disk.
TEST_F(LogoFiles, CheckFilesTable) {
  // Character i of each string stands for file i. The last two fields are the expected answers,
  // which are checked independently of each other.
  struct Case {
    bool installed;
    const char* flags;    // logo, logos, logow backed up
    const char* sources;  // package files present
    const char* backups;  // ".___" files present
    bool sourcesComplete;
    bool backupsConsistent;
  } cases[] = {
      // Not installed: every source needed, no backup name may be taken.
      {false, "000", "111", "000", true, true},
      {false, "000", "011", "000", false, true},
      {false, "000", "101", "000", false, true},
      {false, "000", "110", "000", false, true},
      {false, "000", "000", "000", false, true},
      {false, "000", "111", "100", true, false},
      {false, "000", "111", "010", true, false},
      {false, "000", "111", "001", true, false},
      {false, "000", "010", "001", false, false},
      {false, "111", "111", "000", true, true},  // flags mean nothing yet
      // Installed: only the flagged backups matter; sources are not needed.
      {true, "111", "111", "111", true, true},
      {true, "111", "000", "111", true, true},
      {true, "111", "111", "011", true, false},
      {true, "111", "111", "101", true, false},
      {true, "111", "111", "110", true, false},
      {true, "010", "111", "010", true, true},
      {true, "010", "111", "101", true, false},
      {true, "000", "000", "000", true, true},
      {true, "000", "111", "111", true, true},  // unflagged backups ignored
      {true, "100", "000", "100", true, true},
  };
  // Row i is one logo file: first its source in the package, then the backup name beside its
  // target.
  const char* rel[3][2] = {{"inst/logo.sys", "c/logo.sys.___"},
                           {"inst/logos.sys", "c/windows/logos.sys.___"},
                           {"inst/logow.sys", "c/windows/logow.sys.___"}};
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      // The rows share one folder, so whatever the previous row created is removed first.
      // Unlinking a name that isn't there merely fails, and the result is ignored.
      for (int k = 0; k < 2; ++k) unlink((root_ + "/" + rel[i][k]).c_str());
      if (c.sources[i] == '1') Put(rel[i][0], "ours");
      if (c.backups[i] == '1') Put(rel[i][1], "system's");
    }
    // For the row {true, "010", "111", "101"}, logos is flagged but its backup is missing, so the
    // backups are inconsistent even though the other two exist.
    LogoCheck got = LogoCheckFiles(State(c.installed, c.flags), paths_, LogoPlatformFileSystem());
    EXPECT_EQ(got.sourcesComplete, c.sourcesComplete)
        << "installed " << c.installed << " flags " << c.flags << " sources " << c.sources
        << " backups " << c.backups;
    EXPECT_EQ(got.backupsConsistent, c.backupsConsistent)
        << "installed " << c.installed << " flags " << c.flags << " sources " << c.sources
        << " backups " << c.backups;
  }
}

// The system starts without a logos.sys, so the run must report "101" and the expected tree has no
// logos.sys.___ beside our copy.
TEST_F(LogoFiles, InstallKeepsTheSystemsFilesUnderBackupNames) {
  Package();
  System("101");
  LogoRun run = LogoInstall(paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(run.ok);
  EXPECT_TRUE(run.state == State(true, "101"));
  // Committing an install keeps the ".___" backups: the expected tree still lists them, and a
  // later uninstall needs them.
  EXPECT_TRUE(LogoCommit(run, LogoPlatformFileSystem()));
  Tree expected = {
      {"c/", ""},
      {"c/logo.sys", "our start-up logo"},
      {"c/logo.sys.___", "system start-up logo"},
      {"c/windows/", ""},
      {"c/windows/logos.sys", "our safe-to-switch-off screen"},
      {"c/windows/logow.sys", "our shutting-down screen"},
      {"c/windows/logow.sys.___", "system shutting-down screen"},
      {"inst/", ""},
      {"inst/logo.sys", "our start-up logo"},
      {"inst/logos.sys", "our safe-to-switch-off screen"},
      {"inst/logow.sys", "our shutting-down screen"},
  };
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(LogoFiles, UninstallPutsBackExactlyWhatWasThere) {
  // The values run from all three system files present to none. With "000" the uninstall has
  // nothing to restore and must leave the Windows folders as empty as they were.
  for (const char* system : {"111", "000", "010", "101"}) {
    SCOPED_TRACE(system);
    TearDown();
    SetUp();
    Package();
    System(system);
    const Tree before = Snapshot();
    LogoRun in = LogoInstall(paths_, LogoPlatformFileSystem());
    ASSERT_TRUE(in.ok);
    EXPECT_TRUE(in.state == State(true, system));
    LogoCommit(in, LogoPlatformFileSystem());

    // The state returned by the install is what tells the uninstall which backups to put back.
    LogoRun out = LogoUninstall(in.state, paths_, LogoPlatformFileSystem());
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(out.state == LogoState());
    // Until committed, the installed files wait under their set-aside names.
    EXPECT_EQ(out.setAside.size(), 3u);
    EXPECT_TRUE(LogoCommit(out, LogoPlatformFileSystem()));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(LogoFiles, UninstallWithAZeroFlagRestoresNothingForThatFile) {
  Package();
  System("101");
  LogoRun in = LogoInstall(paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(in.ok);
  LogoRun out = LogoUninstall(State(true, "101"), paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(out.ok);
  LogoCommit(out, LogoPlatformFileSystem());
  Tree t = Snapshot();
  // count is used here because operator[] would insert the missing key. Where bytes are compared
  // below, an absent file would read as an empty string and fail the comparison.
  EXPECT_EQ(t.count("c/windows/logos.sys"), 0u);
  EXPECT_EQ(t["c/logo.sys"], "system start-up logo");
  EXPECT_EQ(t["c/windows/logow.sys"], "system shutting-down screen");
}

TEST_F(LogoFiles, UninstallWhoseFlaggedBackupVanishedChangesNothing) {
  Package();
  System("111");
  LogoRun in = LogoInstall(paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(in.ok);
  // The last of the three backups is removed, so an uninstall that restored files one by one
  // before noticing would already have changed the first two.
  unlink((root_ + "/c/windows/logow.sys.___").c_str());
  const Tree before = Snapshot();
  LogoRun out = LogoUninstall(in.state, paths_, LogoPlatformFileSystem());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.failedStep, LogoStep::kRestore);
  // The failure names the logo file that could not be restored, not the backup that is missing.
  EXPECT_EQ(out.failedPath, paths_.target[2]);
  EXPECT_TRUE(out.notRestored.empty());
  EXPECT_EQ(Snapshot(), before) << "the two good files must not be restored alone";
}

TEST_F(LogoFiles, UndoOfARecordedRunPutsEverythingBack) {
  Package();
  // With "110" the undo has to do both kinds of work: put logo.sys and logos.sys back from their
  // backups, and delete our logow.sys, which replaced nothing.
  System("110");
  const Tree before = Snapshot();
  LogoRun in = LogoInstall(paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(in.ok);
  LogoUndo(in, LogoPlatformFileSystem());  // as when the registry refused the state
  EXPECT_TRUE(in.notRestored.empty());
  EXPECT_EQ(Snapshot(), before);

  in = LogoInstall(paths_, LogoPlatformFileSystem());
  LogoCommit(in, LogoPlatformFileSystem());
  // The second half starts from a committed install, so undoing the uninstall must return to our
  // files with the backups beside them.
  const Tree installed = Snapshot();
  LogoRun out = LogoUninstall(in.state, paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(out.ok);
  LogoUndo(out, LogoPlatformFileSystem());
  EXPECT_TRUE(out.notRestored.empty());
  EXPECT_EQ(Snapshot(), installed);
}

// A file system that fails its n-th changing operation (renames, copies and
// deletes count; looking does not), and optionally every one after it.
struct Faults {
  // Zero means no fault; n makes the n-th changing call fail. The fields are static and outlive a
  // test, so each user sets them before its run.
  static int countdown;
  static bool failAfter;
  static bool partialCopy;  // a failing copy leaves half a file behind
  // With countdown 2, the first call lowers it to 1 and succeeds, the second reaches 0 and fails.
  // Setting it back to 1 makes the next call fail as well; leaving it at 0 lets the undo work
  // normally.
  static bool Step() {
    if (countdown > 0 && --countdown == 0) {
      countdown = failAfter ? 1 : 0;
      return false;
    }
    return true;
  }
  static bool Exists(const std::string& p) { return LogoPlatformFileSystem().exists(p); }
  static bool Rename(const std::string& a, const std::string& b) {
    // A failed Step short-circuits the real call, so the disk is untouched.
    return Step() && LogoPlatformFileSystem().rename(a, b);
  }
  static bool Copy(const std::string& a, const std::string& b) {
    if (Step()) return LogoPlatformFileSystem().copy(a, b);
    if (partialCopy) std::ofstream(b, std::ios::binary) << "half";
    return false;
  }
  static bool Remove(const std::string& p) { return Step() && LogoPlatformFileSystem().remove(p); }
  static const LogoFileSystem fs;
};
int Faults::countdown = 0;
bool Faults::failAfter = false;
bool Faults::partialCopy = false;
// The order must match the members of LogoFileSystem: exists, rename, copy, remove.
const LogoFileSystem Faults::fs = {Faults::Exists, Faults::Rename, Faults::Copy, Faults::Remove};

TEST_F(LogoFiles, AFailedInstallStepLeavesTheDiskAsItWas) {
  // Six changing steps: for each file, back up the system's file, copy ours.
  const LogoStep steps[6] = {LogoStep::kBackUp, LogoStep::kCopy,   LogoStep::kBackUp,
                             LogoStep::kCopy,   LogoStep::kBackUp, LogoStep::kCopy};
  // The partial setting matters where a copy fails, at even n: the half-written file must be
  // cleared away before the system's file can return to that name.
  for (bool partial : {false, true}) {
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(testing::Message() << "failing step " << n << " partial " << partial);
      TearDown();
      SetUp();
      Package();
      System("111");
      const Tree before = Snapshot();
      Faults::countdown = n;
      Faults::failAfter = false;
      Faults::partialCopy = partial;
      LogoRun run = LogoInstall(paths_, Faults::fs);
      EXPECT_FALSE(run.ok);
      EXPECT_EQ(run.failedStep, steps[n - 1]);
      // There are two steps per file, so n = 3 gives steps[2], a backup, and target[1], logos.sys;
      // n = 6 gives a copy and target[2].
      EXPECT_EQ(run.failedPath, paths_.target[(n - 1) / 2]);
      EXPECT_TRUE(run.notRestored.empty());
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(LogoFiles, AFailedUninstallStepLeavesTheDiskAsItWas) {
  const LogoStep steps[6] = {LogoStep::kSetAside, LogoStep::kRestore,  LogoStep::kSetAside,
                             LogoStep::kRestore,  LogoStep::kSetAside, LogoStep::kRestore};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(testing::Message() << "failing step " << n);
    LogoRun in = FreshInstall();
    ASSERT_TRUE(in.ok);
    const Tree installed = Snapshot();
    // Set after FreshInstall, which uses the real file system anyway, so step 1 is the first
    // change made by the uninstall.
    Faults::countdown = n;
    Faults::failAfter = false;
    LogoRun out = LogoUninstall(in.state, paths_, Faults::fs);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failedStep, steps[n - 1]);
    EXPECT_EQ(out.failedPath, paths_.target[(n - 1) / 2]);
    EXPECT_TRUE(out.notRestored.empty());
    EXPECT_EQ(Snapshot(), installed);
  }
}

TEST_F(LogoFiles, WhenTheUndoFailsTooTheSystemsFilesStillExistAndAreNamed) {
  Package();
  System("111");
  // The third step (backing up logos.sys) fails, and so does everything
  // after it, the undo included.
  Faults::countdown = 3;
  // Steps 1 and 2 have by then moved the system's logo.sys to its backup name and copied ours in;
  // the failing undo can reverse neither.
  Faults::failAfter = true;
  LogoRun run = LogoInstall(paths_, Faults::fs);
  // failAfter leaves the countdown at 1, which would make the next changing call through Faults
  // fail too.
  Faults::countdown = 0;
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.failedStep, LogoStep::kBackUp);
  // The copy of ours could not be deleted, so the backup could not go back.
  ASSERT_EQ(run.notRestored.size(), 2u);
  // The same path appears twice, once for the deletion that failed and once for the rename back
  // that failed.
  EXPECT_EQ(run.notRestored[0], paths_.target[0]);
  EXPECT_EQ(run.notRestored[1], paths_.target[0]);
  Tree t = Snapshot();
  EXPECT_EQ(t["c/logo.sys.___"], "system start-up logo");
  EXPECT_EQ(t["c/windows/logos.sys"], "system safe-to-switch-off screen");
  EXPECT_EQ(t["c/windows/logow.sys"], "system shutting-down screen");
  // false selects the install wording. The text must name both the file whose step failed and the
  // one that could not be put back.
  const std::string text = LogoFailureText(run, false);
  EXPECT_NE(text.find(paths_.target[1]), std::string::npos);
  EXPECT_NE(text.find("次のファイルを元に戻せませんでした。\n\r" + paths_.target[0]),
            std::string::npos);
}

TEST_F(LogoFiles, CommitDeletesTheSetAsideFilesOnly) {
  Package();
  System("111");
  LogoRun in = LogoInstall(paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(in.ok);
  LogoRun out = LogoUninstall(in.state, paths_, LogoPlatformFileSystem());
  ASSERT_TRUE(out.ok);
  // Before the commit both files exist side by side: ours under the set-aside name, the system's
  // under its own.
  Tree t = Snapshot();
  EXPECT_EQ(t["c/logo.sys.~mipo"], "our start-up logo");
  EXPECT_EQ(t["c/logo.sys"], "system start-up logo");
  Faults::countdown = 2;  // the second deletion fails: that file stays
  Faults::failAfter = false;
  // The third deletion still goes through, which shows that the commit carries on past a failure
  // and reports it at the end.
  EXPECT_FALSE(LogoCommit(out, Faults::fs));
  t = Snapshot();
  EXPECT_EQ(t.count("c/logo.sys.~mipo"), 0u);
  EXPECT_EQ(t.count("c/windows/logos.sys.~mipo"), 1u);
  EXPECT_EQ(t.count("c/windows/logow.sys.~mipo"), 0u);
  // The file left behind is named, not passed over.
  const std::string aside = LogoSetAsideName(paths_.target[1]);
  ASSERT_EQ(out.notDeleted, std::vector<std::string>{aside});
  EXPECT_EQ(LogoLeftoverText(out, true),
            "起動/終了ロゴをアンインストールしましたが、次のファイルを削除できませんでした。\n\r" +
                aside);
}

// A set-aside file left by an earlier run holds a copy of ours: it is
// removed before the name is used again, and when it cannot be, the error
// names it rather than the logo file.
TEST_F(LogoFiles, AStaleSetAsideFileIsRemovedOrNamed) {
  for (bool removable : {true, false}) {
    SCOPED_TRACE(removable ? "removable" : "cannot be removed");
    LogoRun in = FreshInstall();
    ASSERT_TRUE(in.ok);
    const std::string stale = LogoSetAsideName(paths_.target[1]);
    Put("c/windows/logos.sys.~mipo", "left over by an earlier run");
    // Taken with the stale file in place, so the failing case must leave that file and its bytes
    // as they were too.
    const Tree installed = Snapshot();
    // Changing steps: set aside and restore logo.sys, then the removal.
    Faults::countdown = removable ? 0 : 3;
    Faults::failAfter = false;
    LogoRun out = LogoUninstall(in.state, paths_, Faults::fs);
    if (removable) {
      ASSERT_TRUE(out.ok);
      EXPECT_TRUE(LogoCommit(out, Faults::fs));
      EXPECT_EQ(Snapshot().count("c/windows/logos.sys.~mipo"), 0u);
      EXPECT_EQ(Snapshot()["c/windows/logos.sys"], "system safe-to-switch-off screen");
    } else {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.failedStep, LogoStep::kSetAside);
      EXPECT_EQ(out.failedPath, stale);
      EXPECT_TRUE(out.notRestored.empty());
      EXPECT_EQ(Snapshot(), installed);
    }
  }
}

// No disk is involved: each run is filled in by hand, and its empty notRestored list is what leads
// to the closing line saying everything was put back.
TEST(LogoFailureText, SaysWhichFileAndThatEverythingWasPutBack) {
  struct Case {
    LogoStep step;
    bool uninstall;
    const char* expected;
  } cases[] = {
      {LogoStep::kBackUp, false,
       "C:\\logo.sys をバックアップ・ファイルに名前変更できませんでした。\n\r"
       "インストールを中止し、元の状態に戻しました。"},
      {LogoStep::kCopy, false,
       "ロゴ・ファイルを C:\\logo.sys にコピーできませんでした。\n\r"
       "インストールを中止し、元の状態に戻しました。"},
      {LogoStep::kSetAside, true,
       "C:\\logo.sys を削除できませんでした。\n\r"
       "アンインストールを中止し、元の状態に戻しました。"},
      {LogoStep::kRestore, true,
       "バックアップ・ファイルを C:\\logo.sys に戻せませんでした。\n\r"
       "アンインストールを中止し、元の状態に戻しました。"},
      {LogoStep::kRegistry, true,
       "設定をレジストリに書き込めませんでした。\n\r"
       "アンインストールを中止し、元の状態に戻しました。"},
  };
  for (const Case& c : cases) {
    LogoRun run;
    run.failedStep = c.step;
    // Set for every row, yet the registry message is expected without it, since that step concerns
    // no logo file.
    run.failedPath = "C:\\logo.sys";
    EXPECT_EQ(LogoFailureText(run, c.uninstall), c.expected);
  }
}

}  // namespace
