// The installer under test, where each of its modes puts things, and the
// steps every installer test takes: install, uninstall, read the entry.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "machine.h"

extern const wchar_t kEntryKey[];     // under HKCU or HKLM
extern const wchar_t kDesktopKey[];   // HKCU
extern const wchar_t kSetupKey[];     // HKCU: the installer's own
extern const wchar_t kSettingsKey[];  // HKCU: the saver's settings
extern const wchar_t kDisplayName[];

std::wstring SetupExe();          // this build's installer
std::wstring PreviousSetupExe();  // the same, built as an older version
std::wstring BuiltSaver();        // the .scr it carries
std::wstring PreviousSaver();     // the .scr the older one carries
std::wstring Version();
std::wstring PreviousVersion();

// Where an installation lives.
struct Layout {
  bool perUser;
  std::wstring dir;  // the uninstaller's folder
  std::wstring scr;
  HKEY hive() const { return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
  std::wstring uninstaller() const { return dir + L"\\uninstall.exe"; }
};
Layout PerUser(const std::wstring& dir = L"");  // default folder when empty
Layout AllUsers();
std::wstring StartMenuEntry();

// The installer, silent, with these switches; its exit code (which is
// no evidence of anything by itself).
DWORD InstallSilently(const std::wstring& switches, bool previous = false);
// The uninstaller of `at`, silent, waited for, then a restart so that what
// it left for the restart (its own file) is done.
DWORD UninstallSilently(const Layout& at, const std::wstring& switches = L"");
// Every entry named ours under both hives, as "HKCU\<subkey>"/"HKLM\<subkey>".
std::vector<std::wstring> OurEntries();

// Puts the test's desk.cpl (fake_desk_cpl.cxx) into System32: Wine has none.
void InstallDeskStandIn();
// The file's bytes once it holds at least `size` of them, or what it holds
// when ms have passed.
std::string WaitForContent(const std::wstring& path, size_t size, DWORD ms);
