/*
 * Gives the installer tests their hold on the Wine machine: starting programs and waiting for
 * them, and reading, writing and comparing files and registry values. Most failures come back as a
 * plain result (a null handle, an empty string, nullopt), so callers check that rather than an
 * error code. For a snapshot, one map is passed through AddFiles and AddKey, which add their lines
 * to it, and Difference then compares two such maps. PendingRestartOperations has to be read
 * before SimulateRestart, which carries those operations out.
 */
#include "machine.h"

#include <shlobj.h>

#include <cstdio>

std::wstring WinePath(const char* linuxPath) {
  std::wstring path = L"Z:";
  // Each char is widened by itself, so the path is expected to be ASCII: "/tmp/a.exe" becomes
  // "Z:\tmp\a.exe".
  for (const char* p = linuxPath; *p; ++p) path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
  return path;
}

namespace {
// Our environment block with `env` added.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& env) {
  std::vector<wchar_t> block;
  wchar_t* ours = GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one. Each string is copied
  // with its null ("A=1" takes 4 characters), but the loop stops before the closing null, which is
  // added again after the new entries.
  for (const wchar_t* p = ours; *p; p += wcslen(p) + 1) block.insert(block.end(), p, p + wcslen(p) + 1);
  FreeEnvironmentStringsW(ours);
  for (const std::wstring& e : env) block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
  block.push_back(0);
  return block;
}
}  // namespace

HANDLE Start(const std::wstring& commandLine, const std::vector<std::wstring>& env) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it gets a copy of its own.
  std::wstring line = commandLine;
  std::vector<wchar_t> block = EnvironmentWith(env);
  // With nothing to add, the null block lets the child inherit our environment. The flag says that
  // the block is UTF-16; without it the block would be read as ANSI.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      env.empty() ? nullptr : block.data(), nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

HANDLE StartOnDesktop(const std::wstring& commandLine, const std::wstring& desktop) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring name = desktop;
  si.lpDesktop = name.data();
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

std::vector<std::wstring> ProgramsRun(const std::wstring& commandLine, DWORD ms) {
  std::vector<std::wstring> programs;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  // DEBUG_PROCESS extends to the programs the child starts. The first program reports its own
  // start as an event too, so it becomes the first in the list.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr, nullptr, &si, &pi))
    return programs;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const ULONGLONG deadline = GetTickCount64() + ms;
  int live = 0;
  bool ended = false;
  DEBUG_EVENT ev;
  while (!ended) {
    const ULONGLONG now = GetTickCount64();
    // The deadline covers the whole run, not each event: 50000 ms into 180000, the next wait is at
    // most 130000. It is compared first because the unsigned subtraction would wrap once it has
    // passed.
    if (now >= deadline || !WaitForDebugEvent(&ev, static_cast<DWORD>(deadline - now))) {
      DebugActiveProcessStop(pi.dwProcessId);
      return {};
    }
    DWORD answer = DBG_CONTINUE;
    switch (ev.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        // A program is created while its parent still lives, so the count goes 1, 2, 1, 0 for one
        // child and reaches 0 only when the last has ended.
        ++live;
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        QueryFullProcessImageNameW(ev.u.CreateProcessInfo.hProcess, 0, path, &size);
        programs.emplace_back(path, size);
        // The debugger owns this file handle. Left open, it would keep the program file in use
        // while the tests expect it to be removed.
        if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        ended = --live == 0;
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The breakpoint each program stops at as it starts is ours to pass;
        // any other exception is the program's own to handle.
        if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          answer = DBG_EXCEPTION_NOT_HANDLED;
        break;
      default:
        break;
    }
    // The reporting process stays stopped until this call, so the last exit event has to pass
    // through here as well.
    ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, answer);
  }
  return programs;
}

DWORD RunToEnd(const std::wstring& commandLine, DWORD ms, const std::vector<std::wstring>& env) {
  HANDLE process = Start(commandLine, env);
  // The top bit sets a failed start apart from ordinary exit codes: error 2 (file not found)
  // becomes 0x80000002.
  if (!process) return GetLastError() | 0x80000000u;
  DWORD code = STILL_ACTIVE;
  // After a timeout the program goes on running; closing our handle does not end it.
  if (WaitForSingleObject(process, ms) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

void SimulateRestart() { RunToEnd(SystemFolder() + L"\\wineboot.exe -r"); }

std::vector<std::pair<std::wstring, std::wstring>> PendingRestartOperations() {
  std::vector<std::pair<std::wstring, std::wstring>> ops;
  const wchar_t* key = L"System\\CurrentControlSet\\Control\\Session Manager";
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                   nullptr, &size) != ERROR_SUCCESS)
    return ops;
  // The first call only asked for the size in bytes; the spare nulls keep wcslen inside the
  // buffer.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
  RegGetValueW(HKEY_LOCAL_MACHINE, key, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
               data.data(), &size);
  auto clean = [](std::wstring s) {
    if (!s.empty() && s[0] == L'!') s.erase(0, 1);
    if (s.rfind(L"\\??\\", 0) == 0) s.erase(0, 4);
    return s;
  };
  // Pairs: an empty target is a deletion; an empty string is also how the
  // list ends, so pairs are read by count of what was written.
  std::vector<std::wstring> strings;
  const wchar_t* end = data.data() + size / sizeof(wchar_t);
  // Walks to the end of the data instead of stopping at the first empty string, which may be a
  // deletion's target. Deleting A reads as A, "", "" and gives the one pair (A, "").
  for (const wchar_t* p = data.data(); p < end; p += wcslen(p) + 1) strings.emplace_back(p);
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    if (strings[i].empty()) break;
    ops.emplace_back(clean(strings[i]), clean(strings[i + 1]));
  }
  return ops;
}

std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The size counts the terminating null: "1" is read as two characters and cut to one, or
  // comparisons with L"1" would fail.
  value.resize(wcslen(value.c_str()));
  return value;
}

std::optional<DWORD> ReadDword(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

void WriteString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  // The size is in bytes and includes the null, so "1" is stored as 4 bytes.
  RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void WriteDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value) {
  RegSetKeyValueW(root, key.c_str(), name, REG_DWORD, &value, sizeof value);
}

void DeleteValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  RegDeleteKeyValueW(root, key.c_str(), name);
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

bool SameBytes(const std::wstring& a, const std::wstring& b) {
  const std::string x = ReadBytes(a);
  // ReadBytes gives an empty string for a file it cannot open, so without the first test two
  // missing files would count as the same. Two empty files therefore count as different.
  return !x.empty() && x == ReadBytes(b);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ShortPath(const std::wstring& path) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetShortPathNameW(path.c_str(), buf, MAX_PATH);
  // The call returns 0 on failure, as for a path that does not exist, and the size it needs when
  // the buffer is too small; both give an empty string.
  return n && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

std::wstring KnownFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, buf);
  return buf;
}

std::wstring SystemFolder() {
  wchar_t buf[MAX_PATH] = {};
  GetSystemDirectoryW(buf, MAX_PATH);
  return buf;
}

void AddFiles(Snapshot& s, const std::wstring& dir, bool recursive) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = fd.cFileName;
    // Following these two would make the recursion endless.
    if (name == L"." || name == L"..") continue;
    std::wstring path = dir + L"\\" + name;
    bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // Only the size stands for a file's content, so a change that keeps the size does not show in
    // a snapshot; SameBytes is there for that.
    s[path] = folder ? L"<dir>" : std::to_wstring(fd.nFileSizeLow) + L" bytes";
    if (folder && recursive) AddFiles(s, path, true);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

namespace {
std::wstring Describe(DWORD type, const BYTE* data, DWORD size) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // The stored terminating null stays in the text, so an expected line for a string value
      // would have to hold it too.
      return L"sz:" + std::wstring(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    case REG_DWORD:
      return L"dword:" + std::to_wstring(size >= 4 ? *reinterpret_cast<const DWORD*>(data) : 0);
    default: {
      // Other types are written as hex: type 3 with the bytes 01 ff becomes "type3:01ff".
      std::wstring hex = L"type" + std::to_wstring(type) + L":";
      wchar_t b[4];
      for (DWORD i = 0; i < size; ++i) {
        swprintf(b, 4, L"%02x", data[i]);
        hex += b;
      }
      return hex;
    }
  }
}

void AddKeyTree(Snapshot& s, HKEY key, const std::wstring& name, const std::wstring& relative,
                const std::vector<std::wstring>& skip) {
  // Registry names ignore case, so this does too. A match leaves out the key's own line and
  // everything below it.
  for (const std::wstring& k : skip)
    if (_wcsicmp(k.c_str(), relative.c_str()) == 0) return;
  // Lets a key without values show up. The default value has an empty name, so its data, if set,
  // replaces "<key>" on this same line.
  s[name + L"\\"] = L"<key>";
  wchar_t valueName[16384];
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = 16384, size = static_cast<DWORD>(data.size()), type = 0;
    LONG r = RegEnumValueW(key, i, valueName, &nameLen, nullptr, &type, data.data(), &size);
    if (r == ERROR_MORE_DATA) {
      data.resize(size);
      // Tries the same index again with the larger buffer. At index 0 the unsigned counter wraps,
      // and the loop's ++i brings it back to 0.
      --i;
      continue;
    }
    if (r != ERROR_SUCCESS) break;
    s[name + L"\\" + valueName] = Describe(type, data.data(), size);
  }
  wchar_t sub[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child;
    if (RegOpenKeyExW(key, sub, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    // The relative path has no leading backslash ("Microsoft\Windows"), which is the form the skip
    // entries must have.
    AddKeyTree(s, child, name + L"\\" + sub, relative.empty() ? sub : relative + L"\\" + sub, skip);
    RegCloseKey(child);
  }
}
}  // namespace

void AddKey(Snapshot& s, HKEY root, const std::wstring& rootName, const std::wstring& key,
            const std::vector<std::wstring>& skip) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  AddKeyTree(s, k, rootName + L"\\" + key, L"", skip);
  RegCloseKey(k);
}

// Lines for lost and changed entries come first in key order, then the added ones, so the whole is
// not sorted. Equal snapshots give an empty list.
std::vector<std::wstring> Difference(const Snapshot& before, const Snapshot& after) {
  std::vector<std::wstring> d;
  for (const auto& [k, v] : before) {
    auto it = after.find(k);
    if (it == after.end())
      d.push_back(L"- " + k + L" = " + v);
    else if (it->second != v)
      d.push_back(L"~ " + k + L" = " + v + L" -> " + it->second);
  }
  for (const auto& [k, v] : after)
    if (!before.count(k)) d.push_back(L"+ " + k + L" = " + v);
  return d;
}
