// The installer run silently, as a user or an administrator's script would,
// and the machine looked at afterwards: files, Apps & features entries, the
// current screen saver, the saver running from where it was put, and
// everything given back by the uninstaller.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "saver_process.h"
#include "setup_fixture.h"

namespace {

// Keys Wine itself changes as programs come and go (window positions,
// caches, its own settings, the sound devices it lists the first time a
// program opens sound, as the saver does): not the installer's doing.
const std::vector<std::wstring> kWineVolatileUserKeys = {
    L"Wine", L"Microsoft\\Windows\\CurrentVersion\\Explorer"};
const std::vector<std::wstring> kWineVolatileMachineKeys = {
    L"Wine", L"Microsoft\\Windows\\CurrentVersion\\MMDevices"};

Snapshot TakeSnapshot() {
  Snapshot s;
  AddFiles(s, KnownFolder(CSIDL_LOCAL_APPDATA), true);
  AddFiles(s, KnownFolder(CSIDL_PROGRAM_FILES), false);
  AddFiles(s, KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Mipomipo", true);
  AddFiles(s, SystemFolder(), false);
  AddFiles(s, KnownFolder(CSIDL_PROGRAMS), true);
  AddKey(s, HKEY_CURRENT_USER, L"HKCU", L"Software", kWineVolatileUserKeys);
  AddKey(s, HKEY_CURRENT_USER, L"HKCU", kDesktopKey);
  AddKey(s, HKEY_LOCAL_MACHINE, L"HKLM", L"Software", kWineVolatileMachineKeys);
  return s;
}

// The shortcut's target and arguments.
std::pair<std::wstring, std::wstring> ReadShortcut(const std::wstring& lnk) {
  std::pair<std::wstring, std::wstring> out;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return out;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(lnk.c_str(), STGM_READ))) {
      wchar_t buf[1024] = {};
      link->GetPath(buf, 1024, nullptr, 0);
      out.first = buf;
      link->GetArguments(buf, 1024);
      out.second = buf;
    }
    file->Release();
  }
  link->Release();
  return out;
}

// The folder is gone; what is left of it, named when not.
void ExpectGone(const std::wstring& dir) {
  Snapshot left;
  AddFiles(left, dir, true);
  for (const auto& entry : left) ADD_FAILURE() << "left: " << std::string(entry.first.begin(), entry.first.end());
  EXPECT_FALSE(Exists(dir));
}

// What a value of the current-saver key holds: its text, or "(none)".
std::wstring Current(const wchar_t* name) {
  return ReadString(HKEY_CURRENT_USER, kDesktopKey, name).value_or(L"(none)");
}

class Setup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    InstallDeskStandIn();
  }
  void SetUp() override {
    // Each case starts on a machine without the saver.
    ASSERT_TRUE(OurEntries().empty()) << "an earlier case left an installation";
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MipoSV3");
  }
  // Another saver, chosen before ours came, at a path with a short form of
  // its own.
  std::wstring TheirSaver() {
    std::wstring dir = L"C:\\Other Savers Folder";
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring path = dir + L"\\Their Favourite Saver.scr";
    if (!Exists(path)) WriteBytes(path, "not a saver, only a name");
    return path;
  }
  std::wstring AnotherSaver() {
    std::wstring path = L"C:\\Other Savers Folder\\Another Chosen Saver.scr";
    if (!Exists(path)) WriteBytes(path, "not a saver either");
    return path;
  }
};

// --- silent installs, every field, and uninstall giving the machine back --

struct ModeCase {
  const wchar_t* name;
  const wchar_t* switches;
  bool perUser;
  bool removeSettings;
};

class SilentInstall : public Setup, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SilentInstall, PutsFilesEntryAndSaverInPlaceAndUninstallGivesTheMachineBack) {
  const ModeCase& c = GetParam();
  const Layout at = c.perUser ? PerUser() : AllUsers();
  const Layout other = c.perUser ? AllUsers() : PerUser();
  const Snapshot before = TakeSnapshot();

  InstallSilently(c.switches);

  // The files: the saver as built, the uninstaller, nothing in the other
  // mode's places.
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  EXPECT_TRUE(Exists(at.uninstaller()));
  EXPECT_FALSE(Exists(other.scr));
  EXPECT_FALSE(Exists(other.dir));
  EXPECT_FALSE(Exists(at.scr + L".new"));
  // For me only: the Start-menu entry opens the Screen Saver settings with
  // ours selected, through rundll32 at its full path.
  if (c.perUser) {
    auto [target, args] = ReadShortcut(StartMenuEntry());
    EXPECT_EQ(_wcsicmp(target.c_str(), (SystemFolder() + L"\\rundll32.exe").c_str()), 0) << target;
    EXPECT_EQ(args, L"desk.cpl,InstallScreenSaver " + at.scr);
  } else {
    EXPECT_FALSE(Exists(StartMenuEntry()));
  }

  // The current saver.
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), at.scr);
  EXPECT_EQ(Current(L"ScreenSaveActive"), L"1");

  // One Apps & features entry, in the mode's hive, every field.
  const std::wstring hive = c.perUser ? L"HKCU" : L"HKLM";
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{hive + L"\\MipoSV3"});
  const HKEY h = at.hive();
  EXPECT_EQ(ReadString(h, kEntryKey, L"DisplayName").value_or(L""), kDisplayName);
  EXPECT_EQ(ReadString(h, kEntryKey, L"DisplayVersion").value_or(L""), Version());
  EXPECT_EQ(ReadString(h, kEntryKey, L"Publisher").value_or(L""), L"Mipomipo");
  EXPECT_EQ(ReadString(h, kEntryKey, L"DisplayIcon").value_or(L""), at.scr + L",0");
  EXPECT_EQ(ReadString(h, kEntryKey, L"UninstallString").value_or(L""), L"\"" + at.uninstaller() + L"\"");
  EXPECT_EQ(ReadString(h, kEntryKey, L"QuietUninstallString").value_or(L""),
            L"\"" + at.uninstaller() + L"\" /S");
  EXPECT_EQ(ReadDword(h, kEntryKey, L"NoModify").value_or(0), 1u);
  EXPECT_EQ(ReadDword(h, kEntryKey, L"NoRepair").value_or(0), 1u);
  const size_t bytes = ReadBytes(at.scr).size() + ReadBytes(at.uninstaller()).size();
  EXPECT_EQ(ReadDword(h, kEntryKey, L"EstimatedSize").value_or(0), (bytes + 1023) / 1024);

  // The installed saver runs from there and a key ends it.
  {
    SaverProcess saver(L"/s", at.scr);
    ASSERT_TRUE(saver.started());
    HWND w = saver.WaitSaverWindow(20000);
    ASSERT_NE(w, nullptr);
    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
  }

  // The user's settings, as the saver's dialog keeps them.
  WriteDword(HKEY_CURRENT_USER, kSettingsKey, L"Obj", 20);
  WriteDword(HKEY_CURRENT_USER, kSettingsKey, L"Bgm", 0);

  UninstallSilently(at, c.removeSettings ? L"/REMOVESETTINGS" : L"");

  std::vector<std::wstring> kept;
  if (!c.removeSettings)
    kept = {L"+ HKCU\\Software\\MipoSV3\\ = <key>", L"+ HKCU\\Software\\MipoSV3\\Config\\ = <key>",
            L"+ HKCU\\Software\\MipoSV3\\Config\\Bgm = dword:0",
            L"+ HKCU\\Software\\MipoSV3\\Config\\Obj = dword:20"};
  std::vector<std::wstring> diff = Difference(before, TakeSnapshot());
  std::sort(diff.begin(), diff.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(diff, kept);
  EXPECT_TRUE(PendingRestartOperations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SilentInstall,
    ::testing::Values(ModeCase{L"ForMe", L"/CURRENTUSER", true, false},
                      ModeCase{L"ForAll", L"/ALLUSERS", false, false},
                      ModeCase{L"ForMeRemovingSettings", L"/CURRENTUSER", true, true},
                      ModeCase{L"ForAllRemovingSettings", L"/ALLUSERS", false, true}),
    [](const auto& info) {
      std::wstring n = info.param.name;
      return std::string(n.begin(), n.end());
    });

// --- the current saver: taken, and given back only while still ours -------

enum class Between { Nothing, OursShort, AnotherShort };

struct ChoiceCase {
  const char* name;
  bool theirsBefore;   // else no saver was chosen at all
  bool makeCurrent;    // else /NOTCURRENT
  Between between;     // what the user chose while ours was installed
};

class SaverChoice : public Setup, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SaverChoice, IsTakenAndGivenBackOnlyWhileOurs) {
  const ChoiceCase& c = GetParam();
  // A folder whose 8.3 form differs from its name, as the Screen Saver
  // dialog would write it.
  const Layout at = PerUser(KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Mipomipo Saver Folder");
  const std::wstring theirs = ShortPath(TheirSaver());
  if (c.theirsBefore) {
    WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", theirs);
    WriteString(HKEY_CURRENT_USER, kDesktopKey, L"ScreenSaveActive", L"0");
  } else {
    DeleteValue(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE");
    DeleteValue(HKEY_CURRENT_USER, kDesktopKey, L"ScreenSaveActive");
  }
  const std::wstring saverBefore = Current(L"SCRNSAVE.EXE"), activeBefore = Current(L"ScreenSaveActive");

  InstallSilently(std::wstring(c.makeCurrent ? L"" : L"/NOTCURRENT ") + L"/D=" + at.dir);
  ASSERT_TRUE(Exists(at.scr));
  if (c.makeCurrent) {
    EXPECT_EQ(Current(L"SCRNSAVE.EXE"), at.scr);
    EXPECT_EQ(Current(L"ScreenSaveActive"), L"1");
  } else {
    EXPECT_EQ(Current(L"SCRNSAVE.EXE"), saverBefore);
    EXPECT_EQ(Current(L"ScreenSaveActive"), activeBefore);
  }

  std::wstring chosen;
  if (c.between == Between::OursShort) {
    chosen = ShortPath(at.scr);
    ASSERT_NE(chosen, at.scr);
  } else if (c.between == Between::AnotherShort) {
    chosen = ShortPath(AnotherSaver());
    ASSERT_NE(chosen, AnotherSaver());
  }
  if (!chosen.empty()) WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", chosen);

  UninstallSilently(at);
  ExpectGone(at.dir);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSetupKey));
  if (c.between == Between::AnotherShort) {
    EXPECT_EQ(Current(L"SCRNSAVE.EXE"), chosen);
  } else {
    EXPECT_EQ(Current(L"SCRNSAVE.EXE"), saverBefore);
    EXPECT_EQ(Current(L"ScreenSaveActive"), activeBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaverChoice,
    ::testing::Values(ChoiceCase{"TheirsGivenBack", true, true, Between::Nothing},
                      ChoiceCase{"OursChosenAgainInShortFormStillGivesTheirsBack", true, true, Between::OursShort},
                      ChoiceCase{"AnotherChosenSinceInShortFormIsLeftAlone", true, true, Between::AnotherShort},
                      ChoiceCase{"NoneBeforeNoneAfter", false, true, Between::Nothing},
                      ChoiceCase{"NotCurrentLeavesTheirs", true, false, Between::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

// --- upgrades and the other mode ------------------------------------------

// What of the saver runs while the upgrade comes: the saver itself, or its
// settings dialog.
struct Running {
  const char* name;
  const wchar_t* args;
  bool dialog;
};

class Upgrade : public Setup, public ::testing::WithParamInterface<Running> {};

TEST_P(Upgrade, ClosesWhatRunsReplacesTheSaverAndKeepsSettingsChoiceAndOneEntry) {
  const Layout at = PerUser();
  const std::wstring theirs = TheirSaver();
  WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", theirs);
  InstallSilently(L"/CURRENTUSER", true);
  ASSERT_TRUE(SameBytes(at.scr, PreviousSaver()));
  ASSERT_FALSE(SameBytes(PreviousSaver(), BuiltSaver()));
  ASSERT_EQ(ReadString(HKEY_CURRENT_USER, kEntryKey, L"DisplayVersion").value_or(L""), PreviousVersion());
  WriteDword(HKEY_CURRENT_USER, kSettingsKey, L"Obj", 44);

  SaverProcess saver(GetParam().args, at.scr);
  if (GetParam().dialog)
    ASSERT_NE(saver.WaitTopWindow(kDialogClass, L"みぽみぽせーばー３の設定", 20000), nullptr);
  else
    ASSERT_NE(saver.WaitSaverWindow(20000), nullptr);
  InstallSilently(L"/CURRENTUSER");
  EXPECT_NE(saver.WaitExit(10000), static_cast<DWORD>(STILL_ACTIVE));

  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  EXPECT_FALSE(Exists(at.scr + L".new"));
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKCU\\MipoSV3"});
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kEntryKey, L"DisplayVersion").value_or(L""), Version());
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kSettingsKey, L"Obj").value_or(0), 44u);
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), at.scr);

  // What the first install replaced is still what the uninstall gives back.
  UninstallSilently(at);
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), theirs);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kSettingsKey, L"Obj").value_or(0), 44u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Upgrade,
                         ::testing::Values(Running{"WhileTheSaverRuns", L"/s", false},
                                           Running{"WhileItsSettingsDialogIsOpen", L"/c", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Setup, AFileInUseIsReplacedWholeAtTheRestartNeverHalfCopied) {
  const Layout at = PerUser();
  InstallSilently(L"/CURRENTUSER", true);
  ASSERT_TRUE(SameBytes(at.scr, PreviousSaver()));
  // Held open without leave to delete it, as a program that has it open.
  HANDLE held = CreateFileW(at.scr.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  InstallSilently(L"/CURRENTUSER");
  EXPECT_TRUE(SameBytes(at.scr, PreviousSaver()));
  EXPECT_TRUE(SameBytes(at.scr + L".new", BuiltSaver()));
  auto pending = PendingRestartOperations();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(_wcsicmp(pending[0].first.c_str(), (at.scr + L".new").c_str()), 0) << pending[0].first;
  EXPECT_EQ(_wcsicmp(pending[0].second.c_str(), at.scr.c_str()), 0) << pending[0].second;
  CloseHandle(held);

  SimulateRestart();
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  EXPECT_FALSE(Exists(at.scr + L".new"));
  UninstallSilently(at);
  ExpectGone(at.dir);
}

struct SwitchCase {
  const char* name;
  const wchar_t* first;
  const wchar_t* second;
  bool firstPerUser;
};

class ModeSwitch : public Setup, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ModeSwitch, RemovesTheOtherModeFirstAndLeavesOneEntry) {
  const SwitchCase& c = GetParam();
  const Layout first = c.firstPerUser ? PerUser() : AllUsers();
  const Layout second = c.firstPerUser ? AllUsers() : PerUser();
  const std::wstring theirs = TheirSaver();
  WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", theirs);

  InstallSilently(c.first);
  ASSERT_TRUE(Exists(first.scr));
  InstallSilently(c.second);

  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{std::wstring(c.firstPerUser ? L"HKLM" : L"HKCU") +
                                                     L"\\MipoSV3"});
  EXPECT_TRUE(SameBytes(second.scr, BuiltSaver()));
  SimulateRestart();
  EXPECT_FALSE(Exists(first.scr));
  EXPECT_FALSE(Exists(first.dir));
  EXPECT_EQ(Exists(StartMenuEntry()), second.perUser);
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), second.scr);

  UninstallSilently(second);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(second.scr));
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), theirs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeSwitch,
                         ::testing::Values(SwitchCase{"ForMeThenForAll", L"/CURRENTUSER", L"/ALLUSERS", true},
                                           SwitchCase{"ForAllThenForMe", L"/ALLUSERS", L"/CURRENTUSER", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the elevated half, run directly (Wine has no UAC to start it) --------

TEST_F(Setup, TheElevatedHalfWritesOnlyTheMachineAndTheUsersHalfOnlyTheUser) {
  const Layout at = AllUsers();
  const std::wstring saverBefore = Current(L"SCRNSAVE.EXE");
  InstallSilently(L"/MACHINEPART=install");
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  EXPECT_TRUE(Exists(at.uninstaller()));
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKLM\\MipoSV3"});
  // Nothing of the user's: not the current saver, not the installer's key.
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), saverBefore);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSetupKey));

  // The uninstaller's elevated half takes the machine part away, alone.
  WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", at.scr);
  UninstallSilently(at, L"/MACHINEPART");
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(at.scr));
  EXPECT_FALSE(Exists(at.dir));
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), at.scr);
  WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", saverBefore);
}

// When the elevated half cannot do its part (here: System32 will not take
// the file; on Windows also a refused elevation), the user's half changes
// nothing: the installation for me only stays whole and current.
TEST_F(Setup, AnAllUsersInstallWhoseElevatedHalfFailsLeavesEverythingAsItWas) {
  const Layout mine = PerUser(), all = AllUsers();
  InstallSilently(L"/CURRENTUSER");
  ASSERT_EQ(Current(L"SCRNSAVE.EXE"), mine.scr);
  const std::wstring blocker = all.scr + L".new";
  ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));

  EXPECT_NE(InstallSilently(L"/ALLUSERS"), 0u);
  RemoveDirectoryW(blocker.c_str());
  EXPECT_FALSE(Exists(all.scr));
  EXPECT_FALSE(Exists(all.dir));
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKCU\\MipoSV3"});
  EXPECT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  EXPECT_TRUE(Exists(mine.uninstaller()));
  EXPECT_TRUE(Exists(StartMenuEntry()));
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), mine.scr);

  UninstallSilently(mine);
  EXPECT_TRUE(OurEntries().empty());
}

// --- the Screen Saver settings command -----------------------------------

TEST_F(Setup, TheStartMenuEntryAsksTheScreenSaverSettingsForOurFile) {
  const Layout at = PerUser();
  InstallSilently(L"/CURRENTUSER /NOTCURRENT");
  const std::wstring calls = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\desk-calls.txt";
  DeleteFileW(calls.c_str());
  SetEnvironmentVariableW(L"MIPO_DESK_CALLS", calls.c_str());
  SHELLEXECUTEINFOW run{};
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOCLOSEPROCESS;
  const std::wstring lnk = StartMenuEntry();
  run.lpFile = lnk.c_str();
  run.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&run));
  if (run.hProcess) CloseHandle(run.hProcess);
  std::string expected;
  for (wchar_t ch : at.scr) expected.push_back(static_cast<char>(ch));
  expected += "\n";
  EXPECT_EQ(WaitForContent(calls, expected.size(), 30000), expected);
  SetEnvironmentVariableW(L"MIPO_DESK_CALLS", nullptr);
  DeleteFileW(calls.c_str());
  UninstallSilently(at);
}

}  // namespace
