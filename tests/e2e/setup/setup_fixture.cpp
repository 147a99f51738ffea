/*
 * Turns the two ways of installing into paths, command lines and registry lookups for the tests. A
 * Layout from PerUser or AllUsers says where things should be, and UninstallSilently takes the
 * same Layout to find the uninstaller. Programs are run through RunToEnd, so an install or
 * uninstall has ended, or run out of time, before the test looks at the machine.
 */
#include "setup_fixture.h"

#include <shlobj.h>
#include <tlhelp32.h>

const wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MipoSV3";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
const wchar_t kSetupKey[] = L"Software\\Mipomipo Setup";
const wchar_t kSettingsKey[] = L"Software\\MipoSV3\\Config";
const wchar_t kDisplayName[] = L"Mipomipo Screen Saver 3";

std::wstring SetupExe() { return WinePath(MIPO_SETUP_EXE); }
std::wstring PreviousSetupExe() { return WinePath(MIPO_PREVIOUS_SETUP_EXE); }
std::wstring BuiltSaver() { return WinePath(MIPO_SCR_PATH); }
std::wstring PreviousSaver() { return WinePath(MIPO_PREVIOUS_SCR); }
std::wstring Version() { return MIPO_VERSION_TEXT; }
std::wstring PreviousVersion() { return MIPO_PREVIOUS_VERSION_TEXT; }

// The saver sits beside the uninstaller here, while AllUsers puts it in the system folder, apart
// from the uninstaller's.
Layout PerUser(const std::wstring& dir) {
  std::wstring d = dir.empty() ? KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Mipomipo" : dir;
  return {true, d, d + L"\\MipoSV3.scr"};
}

Layout AllUsers() {
  return {false, KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Mipomipo", SystemFolder() + L"\\MipoSV3.scr"};
}

std::wstring StartMenuEntry() { return KnownFolder(CSIDL_PROGRAMS) + L"\\Mipomipo Screen Saver.lnk"; }

DWORD InstallSilently(const std::wstring& switches, bool previous) {
  // The switches come last because NSIS takes everything after /D= as the folder, unquoted and
  // with its spaces.
  return RunToEnd(L"\"" + (previous ? PreviousSetupExe() : SetupExe()) + L"\" /S " + switches);
}

namespace {
bool ProcessListed(const wchar_t* exe) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W pe{};
  // Process32FirstW fails unless the size is set.
  pe.dwSize = sizeof pe;
  bool found = false;
  for (BOOL more = Process32FirstW(snap, &pe); more && !found; more = Process32NextW(snap, &pe))
    found = _wcsicmp(pe.szExeFile, exe) == 0;
  CloseHandle(snap);
  return found;
}

// Whether some handle keeps the folder from being deleted.
bool Held(const std::wstring& dir) {
  // Asks for delete access while sharing nothing, so another open handle shows as a sharing
  // violation. The backup flag is what lets a folder be opened at all. Other errors, such as a
  // folder already gone, count as not held and end the wait.
  HANDLE h = CreateFileW(dir.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
}
}  // namespace

DWORD UninstallSilently(const Layout& at, const std::wstring& switches) {
  // _?= (unquoted, last) runs it in place, so that this waits for it.
  DWORD code = RunToEnd(L"\"" + at.uninstaller() + L"\" /S " + switches + L" _?=" + at.dir);
  // Its process has ended, but the system lets go of its program file a
  // moment later: the restart comes once no process of it is listed.
  // Nor may anything hold the folder (the ended process's current folder).
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while ((ProcessListed(L"uninstall.exe") || Held(at.dir)) && GetTickCount64() < deadline) Sleep(50);
  // Comes after at most 10 seconds of waiting, even if something still holds on. The code returned
  // is the uninstaller's, not the restart's.
  SimulateRestart();
  return code;
}

std::vector<std::wstring> OurEntries() {
  std::vector<std::wstring> found;
  const wchar_t* uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  for (auto [hive, name] : {std::pair{HKEY_CURRENT_USER, L"HKCU"}, std::pair{HKEY_LOCAL_MACHINE, L"HKLM"}}) {
    HKEY k;
    if (RegOpenKeyExW(hive, uninstall, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    wchar_t sub[256];
    for (DWORD i = 0;; ++i) {
      DWORD len = 256;
      if (RegEnumKeyExW(k, i, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      auto shown = ReadString(hive, std::wstring(uninstall) + L"\\" + sub, L"DisplayName");
      // Matched by display name, not by key name, so a second entry under another key would be
      // found too.
      if (shown && *shown == kDisplayName) found.push_back(std::wstring(name) + L"\\" + sub);
    }
    RegCloseKey(k);
  }
  return found;
}

void InstallDeskStandIn() {
  CopyFileW(WinePath(MIPO_DESK_CPL).c_str(), (SystemFolder() + L"\\desk.cpl").c_str(), FALSE);
}

std::string WaitForContent(const std::wstring& path, size_t size, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  std::string bytes = ReadBytes(path);
  // A missing file reads as empty, so this also waits for the file to appear.
  while (bytes.size() < size && GetTickCount64() < deadline) {
    Sleep(50);
    bytes = ReadBytes(path);
  }
  return bytes;
}
