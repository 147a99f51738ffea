// What the installer tests look at on the Wine machine: files, registry
// values, whole snapshots of both, programs run to their end.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// A Linux path as Wine sees it (Z: is the Linux root).
std::wstring WinePath(const char* linuxPath);

// Runs a command line to its end; its exit code, or STILL_ACTIVE when it
// did not end within ms. `env` entries ("NAME=value") are added to ours.
DWORD RunToEnd(const std::wstring& commandLine, DWORD ms = 180000,
               const std::vector<std::wstring>& env = {});
// Starts a command line; the process handle (the caller closes it).
HANDLE Start(const std::wstring& commandLine, const std::vector<std::wstring>& env = {});
// The same on the named desktop of this window station (as Windows runs a
// saver on a desktop of its own, where no window of this one sees it).
HANDLE StartOnDesktop(const std::wstring& commandLine, const std::wstring& desktop);
// Runs a command line to its end as its debugger, and so sees every program
// it starts and they start in turn: their program files, in the order they
// started. Empty when it did not start or not everything ended within ms.
std::vector<std::wstring> ProgramsRun(const std::wstring& commandLine, DWORD ms = 180000);

// Wine's restart: what was left to be done at the next restart (files in
// use, the uninstaller's own file) is done now.
void SimulateRestart();
// The pending operations of the next restart, as written: pairs of source
// and target ("" for a deletion), the "\??\" prefixes taken off.
std::vector<std::pair<std::wstring, std::wstring>> PendingRestartOperations();

std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name);
std::optional<DWORD> ReadDword(HKEY root, const std::wstring& key, const wchar_t* name);
void WriteString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value);
void WriteDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value);
void DeleteValue(HKEY root, const std::wstring& key, const wchar_t* name);
bool KeyExists(HKEY root, const std::wstring& key);

std::string ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
// Whether both files hold the same bytes (and can be read).
bool SameBytes(const std::wstring& a, const std::wstring& b);
bool Exists(const std::wstring& path);
std::wstring ShortPath(const std::wstring& path);

std::wstring KnownFolder(int csidl);
std::wstring SystemFolder();

// A snapshot: one line per file (path) or registry value (key\name = type
// data), each against what it holds.
using Snapshot = std::map<std::wstring, std::wstring>;
// Every file and folder under dir (recursive when asked), by full path.
void AddFiles(Snapshot& s, const std::wstring& dir, bool recursive);
// Every value of the key and its subkeys but for the subkeys `skip` names
// (paths relative to key).
void AddKey(Snapshot& s, HKEY root, const std::wstring& rootName, const std::wstring& key,
            const std::vector<std::wstring>& skip = {});
// The lines that differ: "-" only before, "+" only after, "~" changed.
std::vector<std::wstring> Difference(const Snapshot& before, const Snapshot& after);
