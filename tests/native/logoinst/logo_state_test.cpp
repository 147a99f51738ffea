#include <gtest/gtest.h>

#include "logo_files.h"
#include "logo_state.h"

namespace {

TEST(LogoReadBool, ReadsAnyIntegerTextAndFallsBackOnEverythingElse) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"1", true},
      {"0", false},
      {"2", true},
      {"-1", true},
      {"+0", false},
      {"0x0", false},
      {"0x10", true},
      {"0XfF", true},
      {"00", false},
      {"007", true},
      {"2147483647", true},
      {"0xFFFFFFFF", true},
      // Not integers: the default (false here).
      {"", false},
      {"yes", false},
      {"1a", false},
      {"0x", false},
      {" 1", false},
      {"0x1g", false},
      {"99999999999", false},
      {"0x100000000", false},
      {"-", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogoReadBool(c.text, false), c.expected) << '"' << c.text << '"';
  }
  EXPECT_TRUE(LogoReadBool(nullptr, true)) << "a missing value reads as the default";
  EXPECT_FALSE(LogoReadBool(nullptr, false));
  EXPECT_TRUE(LogoReadBool("true", true)) << "text that is no integer reads as the default";
  EXPECT_FALSE(LogoReadBool("0", true));
}

TEST(LogoBoolText, WritesOneAndZero) {
  EXPECT_STREQ(LogoBoolText(true), "1");
  EXPECT_STREQ(LogoBoolText(false), "0");
}

TEST(LogoPaths, DriveAndFoldersOfTheWindowsDirectory) {
  struct Case {
    const char* dir;
    const char* drive;
  } cases[] = {
      {"C:\\WINDOWS", "C:"},
      {"d:\\win", "d:"},
      {"C:", "C:"},
      {"\\\\server\\share\\windows", "\\\\server\\share"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", ""},
      {"\\\\\\x", ""},
      {"WINDOWS", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogoWindowsDrive(c.dir), c.drive) << c.dir;

  EXPECT_EQ(LogoStripSeparator("C:\\WINDOWS\\"), "C:\\WINDOWS");
  EXPECT_EQ(LogoStripSeparator("C:\\WINDOWS"), "C:\\WINDOWS");
  EXPECT_EQ(LogoStripSeparator("C:\\"), "C:\\");
  EXPECT_EQ(LogoStripSeparator("/"), "/");
  EXPECT_EQ(LogoDirectoryOf("C:\\Program Files\\Mipo\\MipoLogoInstaller.exe"),
            "C:\\Program Files\\Mipo");
  EXPECT_EQ(LogoDirectoryOf("MipoLogoInstaller.exe"), "");
}

TEST(LogoPaths, StartUpLogoInTheDriveRootShutDownScreensInTheWindowsDirectory) {
  std::string s(1, kLogoPathSeparator);
  LogoPaths p = LogoMakePaths("inst", "C:" + s + "WINDOWS", "C:");
  EXPECT_EQ(p.source[0], "inst" + s + "logo.sys");
  EXPECT_EQ(p.source[1], "inst" + s + "logos.sys");
  EXPECT_EQ(p.source[2], "inst" + s + "logow.sys");
  EXPECT_EQ(p.target[0], "C:" + s + "logo.sys");
  EXPECT_EQ(p.target[1], "C:" + s + "WINDOWS" + s + "logos.sys");
  EXPECT_EQ(p.target[2], "C:" + s + "WINDOWS" + s + "logow.sys");
  EXPECT_EQ(LogoBackupName(p.target[0]), "C:" + s + "logo.sys.___");
}

}  // namespace
