// Our entry in ~/.xscreensaver: added after the last entry, every other
// byte kept, taken out again to the byte; files it cannot understand or
// write are left as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xscreensaver_list.h"

namespace {

const char kEntry[] = "\t\t\t\t\"Mipomipo\"  mipo-saver --root\t\t\t    \\n";

// An app-defaults file in xscreensaver's manner: resources start with "*"
// or the class name, comments with "!" or "#".
const char kDefaults[] =
    "! XScreenSaver defaults\n"
    "#error Do not run app-defaults files through xrdb!\n"
    "*mode:\t\t\trandom\n"
    "XScreenSaver.bourneShell:\t/bin/sh\n"
    "*programs:\t\t\t\t\\\n"
    "\t\t\t\tmaze --root\t\t\t\\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\\n\\\n"
    "\t\t\t\tqix --root\t\t\t\\n\n"
    "*fade:\tTrue\n";

// Every change AddToList makes is one insertion: the edited text with
// some run of bytes cut out is the original.
bool IsOneInsertion(const std::string& before, const std::string& after) {
  if (after.size() <= before.size()) return false;
  size_t a = 0;
  while (a < before.size() && before[a] == after[a]) ++a;
  const size_t cut = after.size() - before.size();
  return after.compare(a + cut, std::string::npos, before, a, std::string::npos) == 0;
}

struct AddCase {
  const char* what;
  std::string file;
  int entry;          // our number after adding
  bool roundTrip;     // taking it out gives the file back to the byte
};

TEST(XscreensaverList, AddsAfterTheLastEntryAndTakesOutToTheByte) {
  const AddCase cases[] = {
      {"the list ends the file",
       "mode: one\nprograms:\t\\\n\t\"A\" a --root \\n\\\n-\tb --root \\n\n", 3, true},
      {"settings after the list",
       "programs:\t\\\n  a --root \\n\\\n  GL: \"C c\" c --root \\n\\\n\nselected: 1\n# end\n", 3, true},
      {"a blank entry after the last (not counted by xscreensaver)",
       "programs: a \\n\\n\\\n\\\n b \\n\\n\nlock: False\n", 3, true},
      {"the last line not ended", "programs: a \\n\\\n  b \\n", 3, true},
      {"an empty list", "timeout: 0:10:00\nprograms:\nfade: False\n", 1, true},
      {"the last entry without its \\n", "programs: a \\n\\\n  b --root\n", 3, false},
      {"a \\\\n is no separator", "programs: a -text 'x\\\\n' \\n\n", 2, true},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ListEdit added = AddToList(c.file, nullptr);
    ASSERT_EQ(added.error, "");
    EXPECT_TRUE(added.changed);
    EXPECT_EQ(added.entry, c.entry);
    EXPECT_TRUE(IsOneInsertion(c.file, added.text)) << added.text;
    EXPECT_NE(added.text.find(kEntry), std::string::npos) << added.text;

    const ListEdit again = AddToList(added.text, nullptr);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.text, added.text);
    EXPECT_EQ(again.entry, c.entry);

    const ListEdit removed = RemoveFromList(added.text);
    ASSERT_EQ(removed.error, "");
    EXPECT_TRUE(removed.changed);
    if (c.roundTrip) {
      EXPECT_EQ(removed.text, c.file);
    }
    // Whatever the layout, what is left is a list without us that takes us again.
    EXPECT_FALSE(RemoveFromList(removed.text).changed);
    EXPECT_EQ(AddToList(removed.text, nullptr).entry, c.entry);
  }
}

struct PresentCase {
  const char* file;
  int entry;
  bool off;
};

TEST(XscreensaverList, AnEntryThatRunsTheHackIsOursInAnyForm) {
  const PresentCase present[] = {
      {"programs: a \\n\\\n mipo-saver -root \\n\n", 2, false},
      {"programs: /usr/libexec/xscreensaver/mipo-saver --root -no-music \\n\\\n b \\n\n", 1, false},
      {"programs: a \\n\\\n-  \"Cat\"  mipo-saver \\n\n", 2, true},
      {"programs: a \\n\\n\\\n  default: \"Mipomipo\" mipo-saver --root \\n\n", 2, false},
  };
  for (const PresentCase& c : present) {
    SCOPED_TRACE(c.file);
    const ListEdit e = AddToList(c.file, nullptr);
    EXPECT_EQ(e.error, "");
    EXPECT_FALSE(e.changed);
    EXPECT_EQ(e.text, c.file);
    EXPECT_EQ(e.entry, c.entry);
    EXPECT_EQ(e.switchedOff, c.off);
    const ListEdit r = RemoveFromList(c.file);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.text.find("mipo-saver"), std::string::npos) << r.text;
  }
  // Names and neighbours that only look like it.
  for (const char* other : {"programs: \"mipo-saver\" other --root \\n\n", "programs: mipo-saverx \\n\n",
                            "programs: not-mipo-saver \\n\n", "programs: a -text mipo-saver \\n\n"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(AddToList(other, nullptr).changed);
    EXPECT_FALSE(RemoveFromList(other).changed);
  }
}

TEST(XscreensaverList, AFileWithoutAListGetsTheDefaultsListThenOurs) {
  const std::string file = "mode: one\nselected: 2\n# mine\nlock: False";  // no final newline
  const std::string defaults = kDefaults;
  const ListEdit e = AddToList(file, &defaults);
  ASSERT_EQ(e.error, "");
  EXPECT_TRUE(e.changed);
  EXPECT_EQ(e.entry, 4);  // after maze, superquadrics and qix
  EXPECT_TRUE(IsOneInsertion(file, e.text));
  EXPECT_NE(e.text.find("lock: False\nprograms:\t\t\t\t\\\n\t\t\t\tmaze --root"), std::string::npos) << e.text;

  EXPECT_NE(AddToList(file, nullptr).error, "");
}

TEST(XscreensaverList, ANewFileHoldsTheDefaultsListAndNothingElse) {
  std::string error;
  const std::string made = UserFileFromDefaults(kDefaults, "/etc/X11/app-defaults/XScreenSaver", &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(made.find("mode"), std::string::npos);
  EXPECT_EQ(made.find("fade"), std::string::npos);
  const ListEdit e = AddToList(made, nullptr);
  EXPECT_EQ(e.entry, 4);
  EXPECT_EQ(UserFileFromDefaults("*mode: one\n", "d", &error), "");
  EXPECT_NE(error, "");
}

TEST(XscreensaverList, TextItCannotReadIsRefused) {
  const struct {
    std::string file;
    const char* error;
  } cases[] = {
      {"mode: one\nprograms: a \\n\nthis is not a setting\n", "line 3 is not a setting (name: value)"},
      {"programs: a \\n\\\n b \\n\n\nmode one\n", "line 4 is not a setting (name: value)"},
      {"bad name!: x\n", "line 1 is not a setting (name: value)"},
      {std::string("programs: a \\n\n\0\0\0", 17), "it holds binary data"},
      {"programs: a \\n\nprograms: b \\n\n", "it has more than one programs list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(AddToList(c.file, nullptr).error, c.error);
    EXPECT_EQ(RemoveFromList(c.file).error, c.error);
  }
}

// The file level, in a home folder of the test's own.
class ListFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mipo-list-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    home_ = name;
    defaults_ = home_ + "/XScreenSaver";
    Write(defaults_, kDefaults);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + home_ + "'";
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
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  ListResult Run(ListAction a, std::vector<std::string> defaults = {}) {
    if (defaults.empty()) defaults = {home_ + "/missing", defaults_};
    return EditXscreensaverList(a, home_, defaults);
  }
  std::string File() const { return home_ + "/.xscreensaver"; }
  std::string Backup() const { return home_ + "/.xscreensaver.bak-mipo"; }
  std::string home_, defaults_;
};

TEST_F(ListFileTest, AddsKeepingABackupAndTakesOutAgain) {
  const std::string mine = "mode: one\nselected: 1\nprograms: a \\n\\\n  b \\n\n";
  Write(File(), mine);
  chmod(File().c_str(), 0640);

  ListResult r = Run(ListAction::Add);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "added \"Mipomipo\" to the list of hacks in " + File() +
                           " as entry 3 (xscreensaver-command -select 3 shows it); the old file is " + Backup());
  const std::string added = Read(File());
  EXPECT_EQ(added, AddToList(mine, nullptr).text);
  EXPECT_EQ(Read(Backup()), mine);
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Again: nothing to do, nothing written.
  Write(Backup(), "older");
  r = Run(ListAction::Add);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "\"Mipomipo\" is already entry 3 of the list in " + File() + "; nothing changed");
  EXPECT_EQ(Read(File()), added);
  EXPECT_EQ(Read(Backup()), "older");

  r = Run(ListAction::Remove);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(Read(File()), mine);
  EXPECT_EQ(Read(Backup()), added);
  r = Run(ListAction::Remove);
  EXPECT_EQ(r.message, "\"Mipomipo\" is not in the list of hacks in " + File() + "; nothing changed");
}

TEST_F(ListFileTest, WithoutAFileItIsMadeFromTheDefaults) {
  ListResult r = Run(ListAction::Remove);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(Exists(File()));

  r = Run(ListAction::Add, {home_ + "/missing"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("xscreensaver's defaults are not found"), std::string::npos) << r.message;
  EXPECT_FALSE(Exists(File()));

  r = Run(ListAction::Add);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "made " + File() + " from xscreensaver's defaults in " + defaults_ +
                           " with \"Mipomipo\" as entry 4 (xscreensaver-command -select 4 shows it)");
  EXPECT_FALSE(Exists(Backup()));
  std::string error;
  EXPECT_EQ(Read(File()), AddToList(UserFileFromDefaults(kDefaults, defaults_, &error), nullptr).text);
}

TEST_F(ListFileTest, AFileItCannotUseIsLeftUntouched) {
  const std::string unparsable = "programs: a \\n\nnot a setting\n";
  const std::string fine = "programs: a \\n\n";
  const struct {
    const char* what;
    std::string text;
    mode_t mode;
    bool backupIsFolder;
    const char* why;
  } cases[] = {
      {"unparsable", unparsable, 0644, false, "line 2 is not a setting (name: value)"},
      {"read-only", fine, 0444, false, "it is read-only"},
      {"the backup cannot be written", fine, 0644, true, "cannot write " /* the backup's name */},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(File(), c.text);
    chmod(File().c_str(), c.mode);
    if (c.backupIsFolder) mkdir(Backup().c_str(), 0755);
    for (ListAction a : {ListAction::Add, ListAction::Remove}) {
      const ListResult r = Run(a);
      if (a == ListAction::Remove && c.text == fine) continue;  // nothing to take out
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message.rfind("cannot change " + File() + ": " + c.why, 0), 0u) << r.message;
      EXPECT_NE(r.message.find("; the file is unchanged"), std::string::npos);
      EXPECT_EQ(r.message.find('\n'), std::string::npos);
      EXPECT_EQ(Read(File()), c.text);
    }
    if (c.backupIsFolder) {
      rmdir(Backup().c_str());
    } else {
      EXPECT_FALSE(Exists(Backup()));
    }
    unlink(File().c_str());
  }
  // Not a file at all.
  mkdir(File().c_str(), 0755);
  const ListResult r = Run(ListAction::Add);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "cannot change " + File() + ": it is not a file; the file is unchanged");
}

TEST_F(ListFileTest, ALinkedFileIsEditedWhereItLives) {
  const std::string real = home_ + "/dotfiles-xscreensaver";
  Write(real, "programs: a \\n\n");
  ASSERT_EQ(symlink(real.c_str(), File().c_str()), 0);
  EXPECT_TRUE(Run(ListAction::Add).ok);
  struct stat st {};
  ASSERT_EQ(lstat(File().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(real), AddToList("programs: a \\n\n", nullptr).text);
}

}  // namespace
