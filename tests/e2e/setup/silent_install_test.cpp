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

// For all users the elevated half may leave the file to the restart: the
// list of what is done then is the administrators' to write.
TEST_F(Setup, AFileInUseIsReplacedWholeAtTheRestartNeverHalfCopied) {
  const Layout at = AllUsers();
  InstallSilently(L"/ALLUSERS", true);
  ASSERT_TRUE(SameBytes(at.scr, PreviousSaver()));
  // Held open without leave to delete it, as a program that has it open.
  HANDLE held = CreateFileW(at.scr.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  InstallSilently(L"/ALLUSERS");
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

// --- only what is its own: folders given with /D= ----------------------

// A folder of the user's, with what the user keeps in it.
struct UsersFolder {
  std::wstring dir;
  std::vector<std::pair<std::wstring, std::string>> files;  // name, bytes
  void Make() const {
    CreateDirectoryW(dir.c_str(), nullptr);
    for (const auto& [name, bytes] : files) WriteBytes(dir + L"\\" + name, bytes);
  }
  // Holds exactly its files, each with its bytes.
  void ExpectAsMade() const {
    Snapshot now;
    AddFiles(now, dir, true);
    EXPECT_EQ(now.size(), files.size());
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(ReadBytes(dir + L"\\" + name) == bytes) << std::string(name.begin(), name.end()) << " changed";
  }
  void Remove() const {
    for (const auto& f : files) DeleteFileW((dir + L"\\" + f.first).c_str());
    RemoveDirectoryW(dir.c_str());
  }
};

std::wstring UsersOwnFolder() { return KnownFolder(CSIDL_PROFILE) + L"\\My Files ツール"; }

struct ForeignCase {
  const char* name;
  std::vector<std::pair<std::wstring, std::string>> files;
};

class ForeignFolder : public Setup, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFolder, IsRefusedAndLeftAsItWas) {
  const UsersFolder theirs{UsersOwnFolder(), GetParam().files};
  theirs.Make();
  const std::wstring saverBefore = Current(L"SCRNSAVE.EXE");
  const Snapshot before = TakeSnapshot();

  EXPECT_EQ(InstallSilently(L"/CURRENTUSER /D=" + theirs.dir), 2u);
  theirs.ExpectAsMade();
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), saverBefore);

  // Run by a person, it says which folder it will not use, and stops there.
  HANDLE setup = Start(L"\"" + SetupExe() + L"\" /D=" + theirs.dir);
  ASSERT_NE(setup, nullptr);
  HWND box = nullptr;
  for (const ULONGLONG end = GetTickCount64() + 30000; !box && GetTickCount64() < end; Sleep(50)) {
    HWND w = FindWindowW(L"#32770", nullptr);
    DWORD pid = 0;
    if (w) GetWindowThreadProcessId(w, &pid);
    if (w && pid == GetProcessId(setup)) box = w;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_NE(StaticTexts(box).find(theirs.dir), std::wstring::npos)
      << std::string(StaticTexts(box).begin(), StaticTexts(box).end());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(setup, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(setup, &code);
  if (code == STILL_ACTIVE) TerminateProcess(setup, 1);
  CloseHandle(setup);
  EXPECT_EQ(code, 2u);
  theirs.ExpectAsMade();
  EXPECT_TRUE(OurEntries().empty());
  theirs.Remove();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignFolder,
    ::testing::Values(ForeignCase{"AnotherProgramsUninstaller", {{L"uninstall.exe", "another program's own"}}},
                      ForeignCase{"AFileOfTheSaversName", {{L"MipoSV3.scr", "the user's copy"}}},
                      ForeignCase{"FilesOfOtherNames", {{L"notes.txt", "mine"}, {L"tool.exe", "also mine"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Files of our names that someone else put there: a Start-menu entry is
// left as it is (and the installation goes without one), a saver in
// System32 stops an installation for all users.
TEST_F(Setup, FilesOfOurNamesThatAreNotOursAreLeftAlone) {
  const std::wstring entry = StartMenuEntry();
  WriteBytes(entry, "the user's own shortcut");
  const Layout mine = PerUser();
  InstallSilently(L"/CURRENTUSER");
  ASSERT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  EXPECT_TRUE(ReadBytes(entry) == "the user's own shortcut");
  UninstallSilently(mine);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_TRUE(ReadBytes(entry) == "the user's own shortcut");
  DeleteFileW(entry.c_str());

  const Layout all = AllUsers();
  WriteBytes(all.scr, "a saver the administrator copied there");
  const Snapshot before = TakeSnapshot();
  EXPECT_EQ(InstallSilently(L"/ALLUSERS"), 2u);
  EXPECT_TRUE(ReadBytes(all.scr) == "a saver the administrator copied there");
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  DeleteFileW(all.scr.c_str());
}

// The folders an install made go with the uninstall once empty, each of
// them; a folder that was there before, or still holds the user's files,
// stays.
TEST_F(Setup, UninstallTakesAwayTheFoldersItMadeAndOnlyThem) {
  const std::wstring top = L"C:\\Mipo Chain Test";
  const Layout chain = PerUser(top + L"\\Level Two\\Saver");
  InstallSilently(L"/CURRENTUSER /D=" + chain.dir);
  ASSERT_TRUE(SameBytes(chain.scr, BuiltSaver()));
  UninstallSilently(chain);
  EXPECT_FALSE(Exists(top));

  // An empty folder of the user's: used, and given back empty.
  const UsersFolder empty{UsersOwnFolder(), {}};
  empty.Make();
  const Layout inEmpty = PerUser(empty.dir);
  InstallSilently(L"/CURRENTUSER /D=" + inEmpty.dir);
  ASSERT_TRUE(SameBytes(inEmpty.scr, BuiltSaver()));
  UninstallSilently(inEmpty);
  empty.ExpectAsMade();
  EXPECT_TRUE(Exists(empty.dir));
  empty.Remove();

  // A file the user put in after: it and its folders stay.
  InstallSilently(L"/CURRENTUSER /D=" + chain.dir);
  ASSERT_TRUE(SameBytes(chain.scr, BuiltSaver()));
  const UsersFolder added{chain.dir, {{L"my notes.txt", "kept"}}};
  added.Make();
  UninstallSilently(chain);
  added.ExpectAsMade();
  EXPECT_TRUE(OurEntries().empty());
  added.Remove();
  RemoveDirectoryW((top + L"\\Level Two").c_str());
  RemoveDirectoryW(top.c_str());
}

// A folder so long that the installation's paths in it would pass Windows'
// MAX_PATH (259 characters: the folder, "\\MipoSV3.scr.new") is refused
// before anything is made; one just short enough is used, and given back
// whole however many folders it took to make.
TEST_F(Setup, AFolderTooLongForWindowsPathsIsRefusedAndOneJustShortEnoughGoesWhole) {
  const std::wstring top = L"C:\\Mipo Long Test";
  // Many short folders down to `length` characters.
  const auto deep = [&](size_t length) {
    std::wstring dir = top;
    while (dir.size() + 2 <= length) dir += L"\\d";
    while (dir.size() < length) dir += L"e";
    return dir;
  };
  for (const size_t length : {size_t{244}, size_t{465}}) {
    SCOPED_TRACE(length);
    const Snapshot before = TakeSnapshot();
    EXPECT_EQ(InstallSilently(L"/CURRENTUSER /D=" + deep(length)), 2u);
    EXPECT_FALSE(Exists(top));
    EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
    EXPECT_TRUE(OurEntries().empty());
  }

  const Layout at = PerUser(deep(243));
  InstallSilently(L"/CURRENTUSER /D=" + at.dir);
  ASSERT_TRUE(SameBytes(at.scr, BuiltSaver()));
  EXPECT_TRUE(Exists(StartMenuEntry()));
  UninstallSilently(at);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(StartMenuEntry()));
  EXPECT_FALSE(Exists(top));
}

// The uninstall obeys its record only where it names what an installation
// makes (our files in our folder, our Start-menu entry; our folder and
// those above it): files and folders of the user's written into the
// record stay.
TEST_F(Setup, UninstallLeavesWhatItsRecordNamesButNoInstallationMakes) {
  const std::wstring home = KnownFolder(CSIDL_PROFILE);
  const UsersFolder theirs{home + L"\\Mipo Precious", {{L"precious.txt", "mine"}, {L"MipoSV3.scr", "my saver"}}};
  const UsersFolder emptyOne{home + L"\\Mipo Empty", {}};
  theirs.Make();
  emptyOne.Make();
  const Layout mine = PerUser();
  InstallSilently(L"/CURRENTUSER");
  ASSERT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  const std::wstring files = ReadString(HKEY_CURRENT_USER, kEntryKey, L"MadeFiles").value_or(L"");
  const std::wstring folders = ReadString(HKEY_CURRENT_USER, kEntryKey, L"MadeFolders").value_or(L"");
  WriteString(HKEY_CURRENT_USER, kEntryKey, L"MadeFiles",
              files + L"|" + theirs.dir + L"\\precious.txt|" + theirs.dir + L"\\MipoSV3.scr");
  WriteString(HKEY_CURRENT_USER, kEntryKey, L"MadeFolders", emptyOne.dir + L"|" + folders);

  UninstallSilently(mine);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(mine.scr));
  EXPECT_FALSE(Exists(mine.dir));
  EXPECT_FALSE(Exists(StartMenuEntry()));
  theirs.ExpectAsMade();
  EXPECT_TRUE(Exists(emptyOne.dir));
  theirs.Remove();
  emptyOne.Remove();
}

// A file of our name where ours was, that is not ours by what it is (the
// user's own, put there since): the installer refuses to replace it and
// changes nothing, the uninstaller leaves it.
TEST_F(Setup, AFileOfOurNameWhereOursWasThatIsNotOursIsNeitherReplacedNorRemoved) {
  const std::string users = "the user's own saver";
  const Layout mine = PerUser();
  InstallSilently(L"/CURRENTUSER");
  ASSERT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  WriteBytes(mine.scr, users);
  Snapshot before = TakeSnapshot();
  EXPECT_EQ(InstallSilently(L"/CURRENTUSER"), 2u);
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  UninstallSilently(mine);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(mine.uninstaller()));
  EXPECT_TRUE(ReadBytes(mine.scr) == users);
  DeleteFileW(mine.scr.c_str());
  RemoveDirectoryW(mine.dir.c_str());

  // An entry left behind that names a folder of the user's documents.
  const UsersFolder theirs{KnownFolder(CSIDL_PROFILE) + L"\\Mipo Stale", {{L"MipoSV3.scr", users}}};
  theirs.Make();
  WriteString(HKEY_CURRENT_USER, kEntryKey, L"InstallLocation", theirs.dir);
  WriteString(HKEY_CURRENT_USER, kEntryKey, L"MadeFiles", theirs.dir + L"\\MipoSV3.scr");
  before = TakeSnapshot();
  EXPECT_EQ(InstallSilently(L"/CURRENTUSER"), 2u);
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  theirs.ExpectAsMade();
  RegDeleteTreeW(HKEY_CURRENT_USER, kEntryKey);
  theirs.Remove();

  // For all users, the saver in System32.
  const Layout all = AllUsers();
  InstallSilently(L"/ALLUSERS");
  ASSERT_TRUE(SameBytes(all.scr, BuiltSaver()));
  WriteBytes(all.scr, users);
  before = TakeSnapshot();
  EXPECT_EQ(InstallSilently(L"/ALLUSERS"), 2u);
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  UninstallSilently(all);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_TRUE(ReadBytes(all.scr) == users);
  DeleteFileW(all.scr.c_str());
}

// Uninstalled in place, as a script does, the uninstaller stays in its
// folder (it cannot remove the file it runs from); a folder that holds only
// our own uninstaller is ours to install into again.
TEST_F(Setup, AFolderLeftHoldingOnlyOurUninstallerIsUsedAgain) {
  const Layout mine = PerUser();
  InstallSilently(L"/CURRENTUSER");
  ASSERT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  EXPECT_EQ(RunToEnd(L"\"" + mine.uninstaller() + L"\" /S _?=" + mine.dir), 0u);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(mine.scr));
  ASSERT_TRUE(Exists(mine.uninstaller()));

  EXPECT_EQ(InstallSilently(L"/CURRENTUSER"), 0u);
  EXPECT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKCU\\MipoSV3"});
  UninstallSilently(mine);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(mine.scr));
  EXPECT_FALSE(Exists(mine.uninstaller()));
  RemoveDirectoryW(mine.dir.c_str());
}

// An upgrade with no folder given installs where the installation is.
TEST_F(Setup, AnUpgradeStaysInTheInstallationsFolder) {
  const std::wstring top = L"C:\\Mipo Upgrade Test";
  const Layout at = PerUser(top + L"\\Inner\\Saver");
  InstallSilently(L"/CURRENTUSER /D=" + at.dir, true);
  ASSERT_TRUE(SameBytes(at.scr, PreviousSaver()));

  InstallSilently(L"/CURRENTUSER");
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  EXPECT_FALSE(Exists(PerUser().dir));
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKCU\\MipoSV3"});
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kEntryKey, L"InstallLocation").value_or(L""), at.dir);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kEntryKey, L"DisplayVersion").value_or(L""), Version());
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), at.scr);

  UninstallSilently(at);
  EXPECT_FALSE(Exists(top));
  EXPECT_FALSE(Exists(PerUser().dir));
}

// --- switches it does not know, or that contradict each other ----------

TEST_F(Setup, UnknownAndConflictingSwitchesAreRefusedAndChangeNothing) {
  const Layout all = AllUsers();
  InstallSilently(L"/ALLUSERS");
  ASSERT_TRUE(SameBytes(all.scr, BuiltSaver()));
  const Snapshot before = TakeSnapshot();
  const std::wstring elsewhere = L"C:\\Mipo Switch Test";
  for (const wchar_t* line :
       {L"/MACHINEPART=bogus", L"/CURRENTUSER /MACHINEPART=Install", L"/BOGUS", L"/CURRENTUSER /ALL",
        L"/ALLUSERS /CURRENTUSER", L"/CURRENTUSER extra", L"/ALLUSERS /D=C:\\Mipo Switch Test",
        L"/CURRENTUSER /D=relative\\folder", L"/CURRENTUSER /D=C:\\",
        L"/MACHINEPART=install /NOTCURRENT"}) {
    SCOPED_TRACE(std::string(line, line + wcslen(line)));
    EXPECT_EQ(InstallSilently(line), 2u);
    EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
    EXPECT_FALSE(Exists(elsewhere));
  }
  // The uninstaller likewise.
  EXPECT_EQ(UninstallSilently(all, L"/BOGUS"), 2u);
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});

  // NSIS's own /NCRC still works, with ours in any case.
  EXPECT_EQ(InstallSilently(L"/NCRC /currentuser /NotCurrent"), 0u);
  const Layout mine = PerUser();
  EXPECT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKCU\\MipoSV3"});
  UninstallSilently(mine, L"/NCRC");
  EXPECT_TRUE(OurEntries().empty());
}

// --- a saver that will not close, for a user without administrator rights

// A saver the installer cannot end: held open by a program, or running on
// a desktop of its own (where Windows runs savers), whose windows the
// installer does not see.
enum class Busy { HeldOpen, RunningOnAnotherDesktop };

class InUse : public Setup, public ::testing::WithParamInterface<Busy> {};

TEST_P(InUse, AnUpgradeForMeOnlyFailsAndLeavesTheInstallationAsItWas) {
  const Layout at = PerUser();
  InstallSilently(L"/CURRENTUSER", true);
  ASSERT_TRUE(SameBytes(at.scr, PreviousSaver()));
  HANDLE held = nullptr, saver = nullptr;
  HDESK desk = nullptr;
  if (GetParam() == Busy::HeldOpen) {
    held = CreateFileW(at.scr.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  } else {
    desk = CreateDesktopW(L"mipo-elsewhere", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desk, nullptr);
    saver = StartOnDesktop(L"\"" + at.scr + L"\" /s", L"mipo-elsewhere");
    ASSERT_NE(saver, nullptr);
    // Running: its window is up on that desktop.
    bool up = false;
    for (const ULONGLONG end = GetTickCount64() + 20000; !up && GetTickCount64() < end; Sleep(50)) {
      EnumDesktopWindows(
          desk,
          [](HWND w, LPARAM found) {
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (wcscmp(cls, kSaverClass) == 0) *reinterpret_cast<bool*>(found) = true;
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&up));
    }
    ASSERT_TRUE(up);
  }
  const Snapshot before = TakeSnapshot();

  EXPECT_EQ(InstallSilently(L"/CURRENTUSER"), 2u);
  EXPECT_TRUE(SameBytes(at.scr, PreviousSaver()));
  EXPECT_FALSE(Exists(at.scr + L".new"));
  EXPECT_TRUE(PendingRestartOperations().empty());
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kEntryKey, L"DisplayVersion").value_or(L""), PreviousVersion());
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  // Nor is it uninstalled in part.
  EXPECT_EQ(UninstallSilently(at), 2u);
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});

  if (held) CloseHandle(held);
  if (saver) {
    TerminateProcess(saver, 0);
    WaitForSingleObject(saver, 10000);
    CloseHandle(saver);
  }
  // Once it has ended, the same upgrade goes through.
  EXPECT_EQ(InstallSilently(L"/CURRENTUSER"), 0u);
  EXPECT_TRUE(SameBytes(at.scr, BuiltSaver()));
  UninstallSilently(at);
  ExpectGone(at.dir);
  if (desk) CloseDesktop(desk);
}

INSTANTIATE_TEST_SUITE_P(Cases, InUse, ::testing::Values(Busy::HeldOpen, Busy::RunningOnAnotherDesktop),
                         [](const auto& info) {
                           return std::string(info.param == Busy::HeldOpen ? "HeldOpen" : "OnAnotherDesktop");
                         });

// --- the all-users uninstaller, started as it may be ---------------------

struct Spelling {
  const char* name;
  std::wstring (*of)(const std::wstring& dir);
};

class OtherSpelling : public Setup, public ::testing::WithParamInterface<Spelling> {};

TEST_P(OtherSpelling, StillRemovesTheAllUsersInstallation) {
  const Layout all = AllUsers();
  const std::wstring theirs = TheirSaver();
  WriteString(HKEY_CURRENT_USER, kDesktopKey, L"SCRNSAVE.EXE", theirs);
  InstallSilently(L"/ALLUSERS");
  ASSERT_TRUE(SameBytes(all.scr, BuiltSaver()));
  const Layout spelt{false, GetParam().of(all.dir), all.scr};
  ASSERT_NE(spelt.dir, all.dir);
  ASSERT_TRUE(Exists(spelt.uninstaller()));

  UninstallSilently(spelt);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(all.scr));
  EXPECT_FALSE(Exists(all.dir));
  EXPECT_EQ(Current(L"SCRNSAVE.EXE"), theirs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherSpelling,
    ::testing::Values(Spelling{"ShortName", [](const std::wstring& d) { return ShortPath(d); }},
                      Spelling{"OtherCaseTrailingSlash",
                               [](const std::wstring& d) {
                                 std::wstring s = d;
                                 for (wchar_t& ch : s) ch = towlower(ch);
                                 return s + L"\\";
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy of the uninstaller elsewhere belongs to no installation: it
// removes nothing, not even what its folder holds of our names.
TEST_F(Setup, AnUninstallerCopiedElsewhereRemovesNothing) {
  const Layout mine = PerUser();
  InstallSilently(L"/CURRENTUSER");
  ASSERT_TRUE(SameBytes(mine.scr, BuiltSaver()));
  const Layout copy = PerUser(L"C:\\Mipo Copy Test");
  CreateDirectoryW(copy.dir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(mine.uninstaller().c_str(), copy.uninstaller().c_str(), FALSE));
  WriteBytes(copy.scr, "the user's own");
  const Snapshot before = TakeSnapshot();

  EXPECT_EQ(UninstallSilently(copy), 2u);
  EXPECT_EQ(Difference(before, TakeSnapshot()), std::vector<std::wstring>{});
  EXPECT_TRUE(ReadBytes(copy.scr) == "the user's own");
  EXPECT_EQ(OurEntries(), std::vector<std::wstring>{L"HKCU\\MipoSV3"});

  DeleteFileW(copy.scr.c_str());
  DeleteFileW(copy.uninstaller().c_str());
  RemoveDirectoryW(copy.dir.c_str());
  UninstallSilently(mine);
  EXPECT_TRUE(OurEntries().empty());
}

// Started as Apps & features starts it (NSIS's own copy of it runs from the
// temporary folder), the elevated half runs from the installation's folder,
// which only administrators can change, never from a folder the user can.
TEST_F(Setup, TheAllUsersUninstallersElevatedHalfRunsFromTheInstallationsFolder) {
  const Layout all = AllUsers();
  InstallSilently(L"/ALLUSERS");
  ASSERT_TRUE(Exists(all.uninstaller()));
  const std::vector<std::wstring> programs = ProgramsRun(L"\"" + all.uninstaller() + L"\" /S");
  ASSERT_GE(programs.size(), 3u);
  wchar_t temp[MAX_PATH] = {}, longTemp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const size_t n = GetLongPathNameW(temp, longTemp, MAX_PATH);
  int fromTemp = 0;
  for (const std::wstring& p : programs) {
    if (_wcsnicmp(p.c_str(), longTemp, n) == 0) ++fromTemp;
    else EXPECT_EQ(_wcsicmp(p.c_str(), all.uninstaller().c_str()), 0) << std::string(p.begin(), p.end());
  }
  EXPECT_EQ(fromTemp, 1) << "only NSIS's unelevated copy";
  EXPECT_EQ(_wcsicmp(programs.back().c_str(), all.uninstaller().c_str()), 0);
  EXPECT_TRUE(OurEntries().empty());
  EXPECT_FALSE(Exists(all.scr));
  SimulateRestart();
  EXPECT_FALSE(Exists(all.dir));
}

}  // namespace
