// MipoLogoInstaller.exe for real, in the test prefix: the test puts the
// package and the system's logo files on drive C:, starts the installer,
// drives it through window messages, and looks at its windows, the files
// and the registry. Every process started here is ended here.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "logo_ids.h"

namespace {

constexpr int kWaitMs = 20000;

// --- files ------------------------------------------------------------------

std::wstring FromUnixPath(const char* var) {
  const char* v = getenv(var);
  std::wstring p = L"Z:";
  for (const char* c = v ? v : ""; *c; ++c) p += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return p;
}

std::wstring WindowsDir() {
  wchar_t dir[MAX_PATH] = {};
  GetWindowsDirectoryW(dir, MAX_PATH);
  return dir;
}

const std::wstring kRoot = L"C:\\mipo-logoinst-e2e";
const std::wstring kInst = kRoot + L"\\inst";
const std::wstring kCwd = kRoot + L"\\cwd";
// The installer, and its test build whose GetWindowsDirectoryW fails.
const wchar_t kExeName[] = L"MipoLogoInstaller.exe";
const wchar_t kNoWindowsDirExeName[] = L"MipoLogoInstaller-nowindir.exe";

// Where the system keeps each logo file.
std::vector<std::wstring> Targets() {
  return {L"C:\\logo.sys", WindowsDir() + L"\\logos.sys", WindowsDir() + L"\\logow.sys"};
}
const wchar_t* const kNames[3] = {L"logo.sys", L"logos.sys", L"logow.sys"};
const wchar_t* const kStrays[2] = {L"C:\\logos.sys", L"C:\\logow.sys"};

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Write(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot write fixture file";
  DWORD n = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
}

// The bytes of a file, or "<none>".
std::string Read(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(h);
  return bytes;
}

std::string SystemBytes(int i) {
  return "system's own " + std::string(i == 0 ? "logo" : i == 1 ? "logos" : "logow") + " image\r\n";
}
std::string PackageBytes(int i) {
  return "package " +
         std::string(i == 0   ? "logo"
                     : i == 1 ? "logos"
                              : "logow") +
         " image, longer than the system's\r\n";
}

// Every logo file, backup and set-aside name, with its bytes.
std::map<std::wstring, std::string> LogoFiles() {
  std::map<std::wstring, std::string> files;
  for (const std::wstring& t : Targets()) {
    for (const wchar_t* suffix : {L"", L".___", L".~mipo"}) {
      std::wstring p = t + suffix;
      if (Exists(p)) files[p] = Read(p);
    }
  }
  return files;
}

// --- registry ---------------------------------------------------------------

const wchar_t kKey[] = L"Software\\MipoMipo";
const wchar_t kSection[] = L"Software\\MipoMipo\\LogoInstaller";

void DeleteKey() {
  RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
}

void SetValues(const std::map<std::wstring, std::wstring>& values) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, kSection, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  for (const auto& v : values) {
    RegSetValueExW(k, v.first.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second.c_str()),
                   static_cast<DWORD>((v.second.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(k);
}

// The section's values as written (names as stored), or {"<no key>"}.
std::map<std::wstring, std::wstring> Values() {
  std::map<std::wstring, std::wstring> values;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSection, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    values[L"<no key>"] = L"";
    return values;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[64], data[64] = {};
    DWORD nameLen = 64, dataLen = sizeof data - sizeof(wchar_t), type = 0;
    if (RegEnumValueW(k, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data),
                      &dataLen) != ERROR_SUCCESS) {
      break;
    }
    values[name] = type == REG_SZ ? data : L"<not a string>";
  }
  RegCloseKey(k);
  return values;
}

std::map<std::wstring, std::wstring> Written(const wchar_t* install, const wchar_t* logo,
                                             const wchar_t* logos, const wchar_t* logow) {
  return {{L"Install", install}, {L"logo", logo}, {L"logos", logos}, {L"logow", logow}};
}

// --- processes and windows --------------------------------------------------

std::vector<DWORD> ChildrenOf(DWORD parent) {
  std::vector<DWORD> pids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return pids;
  PROCESSENTRY32W e = {};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (e.th32ParentProcessID == parent) pids.push_back(e.th32ProcessID);
  }
  CloseHandle(snap);
  return pids;
}

void EndProcess(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!h) return;
  TerminateProcess(h, 1);
  WaitForSingleObject(h, 5000);
  CloseHandle(h);
}

struct WindowQuery {
  DWORD pid;
  std::wstring cls;
  std::wstring title;  // empty: any
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<WindowQuery*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {}, title[256] = {};
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 256);
  if (pid == q->pid && q->cls == cls && (q->title.empty() || q->title == title) &&
      IsWindowVisible(hwnd)) {
    q->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the process, waited for up to `ms`.
HWND WaitForWindow(DWORD pid, const std::wstring& cls, const std::wstring& title = L"",
                   int ms = kWaitMs) {
  WindowQuery q = {pid, cls, title, nullptr};
  for (int t = 0; t <= ms && !q.found; t += 20) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&q));
    if (!q.found) Sleep(20);
  }
  return q.found;
}

std::wstring Text(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return text;
}

// The message text of a message box.
std::wstring BoxText(HWND box) { return Text(GetDlgItem(box, 0xFFFF)); }

void Click(HWND form, int id) {
  PostMessageW(form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(form, id)));
}

// What a started process was given, read from its process parameters.
struct Started {
  std::wstring image, directory, commandLine;
};

bool ReadUnicodeString(HANDLE process, const BYTE* at, std::wstring* out) {
  struct {
    USHORT length, maximumLength;
    ULONG pad;
    ULONGLONG buffer;
  } s = {};
  SIZE_T n = 0;
  if (!ReadProcessMemory(process, at, &s, sizeof s, &n)) return false;
  out->assign(s.length / sizeof(wchar_t), L'\0');
  return s.length == 0 || ReadProcessMemory(process, reinterpret_cast<const void*>(s.buffer),
                                            &(*out)[0], s.length, &n);
}

bool Inspect(DWORD pid, Started* started) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!h) return false;
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  QueryFullProcessImageNameW(h, 0, image, &size);
  started->image = image;
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  struct {
    LONG exitStatus;
    ULONGLONG peb, affinity, priority, pid, parent;
  } basic = {};
  bool ok = query && query(h, 0, &basic, sizeof basic, nullptr) == 0;
  ULONGLONG params = 0;
  SIZE_T n = 0;
  // x64: PEB.ProcessParameters at 0x20; in them CurrentDirectory.DosPath at
  // 0x38 and CommandLine at 0x70.
  ok = ok && ReadProcessMemory(h, reinterpret_cast<const void*>(basic.peb + 0x20), &params, 8, &n);
  ok =
      ok && ReadUnicodeString(h, reinterpret_cast<const BYTE*>(params + 0x38), &started->directory);
  ok = ok &&
       ReadUnicodeString(h, reinterpret_cast<const BYTE*>(params + 0x70), &started->commandLine);
  CloseHandle(h);
  return ok;
}

std::wstring Lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return towlower(c); });
  return s;
}

// One run of the installer, ended (with anything it started) when it goes.
class Installer {
 public:
  explicit Installer(const wchar_t* name = kExeName) {
    std::wstring exe = kInst + L"\\" + name;
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    started_ = CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                              kCwd.c_str(), &si, &pi_) != 0;
  }
  ~Installer() {
    if (!started_) return;
    TerminateProcess(pi_.hProcess, 1);
    WaitForSingleObject(pi_.hProcess, 5000);
    EndChildren();
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  DWORD pid() const { return pi_.dwProcessId; }

  HWND Main() { return WaitForWindow(pid(), LOGO_MAIN_CLASS); }
  HWND Box(const std::wstring& caption) { return WaitForWindow(pid(), L"#32770", caption); }

  // The exit code, or STILL_ACTIVE when the program did not end in time.
  DWORD Exit() {
    if (WaitForSingleObject(pi_.hProcess, kWaitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

  // Waits for the one process the installer started to show a window, and
  // reads what it was started with.
  bool Helper(Started* started) {
    for (int t = 0; t < kWaitMs; t += 50) {
      std::vector<DWORD> children = ChildrenOf(pid());
      if (!children.empty()) {
        EXPECT_EQ(children.size(), 1u);
        helperWindow_ = WaitForWindow(children[0], L"Notepad");
        return helperWindow_ && Inspect(children[0], started);
      }
      Sleep(50);
    }
    return false;
  }
  HWND helperWindow() const { return helperWindow_; }
  void EndChildren() {
    for (DWORD child : ChildrenOf(pid())) EndProcess(child);
  }

 private:
  PROCESS_INFORMATION pi_ = {};
  bool started_ = false;
  HWND helperWindow_ = nullptr;
};

// --- fixture ------------------------------------------------------------------

class LogoInstaller : public ::testing::Test {
 protected:
  // Without a window manager Wine waits two seconds for every managed
  // window it hides; the installer's windows are left unmanaged for the
  // length of the suite (these program names only).
  static std::wstring WineAppKey(const wchar_t* name) {
    return std::wstring(L"Software\\Wine\\AppDefaults\\") + name;
  }

  static void SetUpTestSuite() {
    for (const wchar_t* name : {kExeName, kNoWindowsDirExeName}) {
      HKEY k = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, (WineAppKey(name) + L"\\X11 Driver").c_str(), 0,
                          nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(k, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"),
                       2 * sizeof(wchar_t));
        RegCloseKey(k);
      }
    }
    CreateDirectoryW(kRoot.c_str(), nullptr);
    CreateDirectoryW(kInst.c_str(), nullptr);
    CreateDirectoryW(kCwd.c_str(), nullptr);
    std::wstring exe = FromUnixPath("MIPO_LOGOINST_EXE");
    std::wstring noWindowsDir = FromUnixPath("MIPO_LOGOINST_NOWINDIR_EXE");
    std::wstring decoy = FromUnixPath("MIPO_LOGOINST_DECOY");
    ASSERT_TRUE(CopyFileW(exe.c_str(), (kInst + L"\\" + kExeName).c_str(), FALSE))
        << "cannot copy the installer from MIPO_LOGOINST_EXE";
    ASSERT_TRUE(
        CopyFileW(noWindowsDir.c_str(), (kInst + L"\\" + kNoWindowsDirExeName).c_str(), FALSE))
        << "cannot copy the test build from MIPO_LOGOINST_NOWINDIR_EXE";
    // Notepad must come from the Windows directory, never from the
    // installer's folder or the current directory.
    ASSERT_TRUE(CopyFileW(decoy.c_str(), (kInst + L"\\NOTEPAD.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(decoy.c_str(), (kCwd + L"\\NOTEPAD.EXE").c_str(), FALSE));
  }

  static void TearDownTestSuite() {
    for (const wchar_t* name : {kExeName, kNoWindowsDirExeName}) {
      RegDeleteTreeW(HKEY_CURRENT_USER, WineAppKey(name).c_str());
      RegDeleteKeyW(HKEY_CURRENT_USER, WineAppKey(name).c_str());
    }
    for (const wchar_t* name : {kExeName, kNoWindowsDirExeName, L"NOTEPAD.EXE", L"MipoLogo.txt",
                                L"logo.sys", L"logos.sys", L"logow.sys"}) {
      DeleteFileW((kInst + L"\\" + name).c_str());
    }
    DeleteFileW((kCwd + L"\\NOTEPAD.EXE").c_str());
    RemoveDirectoryW(kInst.c_str());
    RemoveDirectoryW(kCwd.c_str());
    RemoveDirectoryW(kRoot.c_str());
  }

  void SetUp() override {
    Clean();
    for (int i = 0; i < 3; ++i) Write(kInst + L"\\" + kNames[i], PackageBytes(i));
    Write(kInst + L"\\MipoLogo.txt", "\xEF\xBB\xBFhelp of the test package\r\n");
  }
  void TearDown() override { Clean(); }

  static void Clean() {
    // A test may leave the package read-only, as a read-only medium would.
    for (const wchar_t* name : kNames) {
      SetFileAttributesW((kInst + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    for (const std::wstring& t : Targets()) {
      for (const wchar_t* suffix : {L"", L".___", L".~mipo"}) {
        std::wstring p = t + suffix;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(p.c_str());
      }
    }
    // Where the shut-down screens land when the Windows directory is
    // taken as empty: the root of the current drive.
    for (const wchar_t* stray : kStrays) DeleteFileW(stray);
    DeleteFileW((kInst + L"\\decoy-ran.txt").c_str());
    DeleteFileW((kCwd + L"\\decoy-ran.txt").c_str());
    DeleteKey();
  }

  // The system's own files: one character per file, '1' present.
  static void System(const char* which) {
    for (int i = 0; i < 3; ++i) {
      if (which[i] == '1') Write(Targets()[i], SystemBytes(i));
    }
  }

  // As after an install over all three system files.
  static void Installed() {
    for (int i = 0; i < 3; ++i) {
      Write(Targets()[i], PackageBytes(i));
      Write(Targets()[i] + L".___", SystemBytes(i));
    }
    SetValues(Written(L"1", L"1", L"1", L"1"));
  }

  // Starts a case of a table afresh: the three system files, with our logos
  // installed over them or not.
  void FreshCase(bool installed) {
    TearDown();
    SetUp();
    if (installed)
      Installed();
    else
      System("111");
  }

  // Checks the main form in the given mode.
  static void ExpectMainForm(HWND main, bool uninstall) {
    ASSERT_NE(main, nullptr) << "the main form did not appear";
    EXPECT_EQ(Text(main), L"みぽみぽロゴ インストーラ");
    EXPECT_EQ(Text(GetDlgItem(main, IDC_LABEL_MAIN)),
              uninstall ? L"起動/終了ロゴをアンインストールします。"
                        : L"起動/終了ロゴをインストールします。");
    EXPECT_EQ(Text(GetDlgItem(main, IDC_BUTTON_INSTALL)),
              uninstall ? L"アンインストール" : L"インストール");
    EXPECT_EQ(Text(GetDlgItem(main, IDC_BUTTON_CANCEL)), L"キャンセル");
  }

  // One run of the installer that finds the form in the given mode, presses
  // its button and is confirmed; the box is dismissed and the program ends.
  static void RunToConfirmation(bool uninstall) {
    Installer run;
    ASSERT_TRUE(run.started());
    HWND main = run.Main();
    ExpectMainForm(main, uninstall);
    Click(main, IDC_BUTTON_INSTALL);
    HWND box = run.Box(L"確認");
    ASSERT_NE(box, nullptr) << "no confirmation; the error box says "
                            << testing::PrintToString(
                                   BoxText(WaitForWindow(run.pid(), L"#32770", L"", 0)));
    EXPECT_EQ(BoxText(box), uninstall ? L"起動/終了ロゴをアンインストールしました。"
                                      : L"起動/終了ロゴをインストールしました！");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Exit(), 0u);
  }

  // Checks that the help was opened by Notepad from the Windows directory,
  // in the installer's folder, with the help file by its full path; ends it.
  static void ExpectHelpOpened(Installer& run) {
    Started notepad;
    ASSERT_TRUE(run.Helper(&notepad)) << "no Notepad window appeared";
    EXPECT_EQ(Lower(notepad.image), Lower(WindowsDir() + L"\\notepad.exe"));
    EXPECT_EQ(Lower(notepad.directory), Lower(kInst + L"\\"));
    // (Notepad may have cut its own command line apart by now: the quoted
    // full path is checked up to its closing quote.)
    EXPECT_EQ(
        Lower(notepad.commandLine)
            .find(Lower(L"\"" + WindowsDir() + L"\\notepad.exe\" \"" + kInst + L"\\MipoLogo.txt")),
        0u)
        << "command line: " << testing::PrintToString(notepad.commandLine);
    bool titled = false;
    for (int t = 0; t < kWaitMs && !titled; t += 50) {
      titled = Text(run.helperWindow()).find(L"MipoLogo") != std::wstring::npos;
      if (!titled) Sleep(50);
    }
    EXPECT_TRUE(titled) << "Notepad shows " << testing::PrintToString(Text(run.helperWindow()));
    run.EndChildren();
    EXPECT_FALSE(Exists(kInst + L"\\decoy-ran.txt")) << "the planted NOTEPAD.EXE was started";
    EXPECT_FALSE(Exists(kCwd + L"\\decoy-ran.txt")) << "the planted NOTEPAD.EXE was started";
  }
};

// --- tests --------------------------------------------------------------------

TEST_F(LogoInstaller, InstallsThenUninstallsGivingBackTheSystemsFilesByteForByte) {
  System("111");
  const auto before = LogoFiles();
  {
    Installer run;
    ASSERT_TRUE(run.started());
    HWND main = run.Main();
    ExpectMainForm(main, false);
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.right - r.left, 253);
    EXPECT_EQ(r.bottom - r.top, 109);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 253) / 2) << "centred";
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 109) / 2) << "centred";

    Click(main, IDC_BUTTON_INSTALL);
    HWND box = run.Box(L"確認");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), L"起動/終了ロゴをインストールしました！");
    EXPECT_FALSE(IsWindowVisible(main)) << "the form hides before the confirmation";
    // On disk and in the registry before the box is dismissed.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Read(Targets()[i] + L".___"), SystemBytes(i));
      EXPECT_EQ(Read(Targets()[i]), PackageBytes(i));
    }
    EXPECT_EQ(Values(), Written(L"1", L"1", L"1", L"1"));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Exit(), 0u);
  }
  {
    Installer run;
    HWND main = run.Main();
    ExpectMainForm(main, true);
    Click(main, IDC_BUTTON_INSTALL);
    HWND box = run.Box(L"確認");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), L"起動/終了ロゴをアンインストールしました。");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Exit(), 0u);
  }
  EXPECT_EQ(LogoFiles(), before);
  EXPECT_EQ(Values(), Written(L"0", L"0", L"0", L"0"));
  EXPECT_EQ(Read(kInst + L"\\logos.sys"), PackageBytes(1)) << "the package is left alone";
}

TEST_F(LogoInstaller, AZeroFlagRestoresNothingForThatFile) {
  // Installed over a system that had only logo.sys: the flags as another
  // run wrote them, in any case and any integer form.
  Write(Targets()[0] + L".___", SystemBytes(0));
  for (int i = 0; i < 3; ++i) Write(Targets()[i], PackageBytes(i));
  SetValues({{L"Install", L"0x1"}, {L"LOGO", L"1"}, {L"Logos", L"0"}});
  Installer run;
  HWND main = run.Main();
  ExpectMainForm(main, true);
  Click(main, IDC_BUTTON_INSTALL);
  HWND box = run.Box(L"確認");
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(run.Exit(), 0u);
  const std::map<std::wstring, std::string> expected = {{Targets()[0], SystemBytes(0)}};
  EXPECT_EQ(LogoFiles(), expected);
  auto values = Values();
  EXPECT_EQ(values[L"Install"], L"0");
  EXPECT_EQ(values[L"logow"], L"0");
}

// Start-up refusals: the box, the help, the end, and the form never shown.
TEST_F(LogoInstaller, RefusesAtStartUpWithTheRightReport) {
  struct Case {
    const char* what;
    void (*arrange)();
    const wchar_t* text;
  } cases[] = {
      {"a leftover C:\\logo.sys.___",
       [] {
         System("111");
         Write(Targets()[0] + L".___", "left over");
       },
       L"バックアップ用に使用するものと同名のファイルがすでに存在します。\n\r"
       L"インストールを中止します。\n\r"
       L"詳しくはヘルプの「エラーメッセージ」の項目を参照してください。"},
      {"a leftover logow.sys.___ in the Windows directory",
       [] { Write(Targets()[2] + L".___", "left over"); },
       L"バックアップ用に使用するものと同名のファイルがすでに存在します。\n\r"
       L"インストールを中止します。\n\r"
       L"詳しくはヘルプの「エラーメッセージ」の項目を参照してください。"},
      {"a package file missing",
       [] {
         System("111");
         DeleteFileW((kInst + L"\\logos.sys").c_str());
       },
       L"起動/終了ロゴのインストールに必要なファイルが足りません。\n\r"
       L"インストールを中止します。\n\r"
       L"詳しくはヘルプの「エラーメッセージ」の項目を参照してください。"},
      {"installed, a flagged backup vanished",
       [] {
         for (int i = 0; i < 3; ++i) Write(Targets()[i], PackageBytes(i));
         Write(Targets()[0] + L".___", SystemBytes(0));
         SetValues({{L"Install", L"1"}, {L"logo", L"1"}, {L"logos", L"1"}, {L"logow", L"0"}});
       },
       L"バックアップ・ファイルが不足しています。\n\r"
       L"アンインストールを中止します。\n\r"
       L"詳しくはヘルプの「エラーメッセージ」の項目を参照してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arrange();
    const auto files = LogoFiles();
    const auto values = Values();
    Installer run;
    HWND box = run.Box(L"みぽみぽロゴインストーラ・エラー");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), c.text);
    EXPECT_EQ(WaitForWindow(run.pid(), LOGO_MAIN_CLASS, L"", 0), nullptr) << "the form was shown";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ExpectHelpOpened(run);
    EXPECT_EQ(run.Exit(), 1u);
    EXPECT_EQ(LogoFiles(), files);
    EXPECT_EQ(Values(), values);
  }
}

// Files unpacked from a read-only medium or archive keep their read-only
// attribute, and a copy takes it along: the installed copies must still be
// ordinary files that a later uninstall can delete, round after round.
TEST_F(LogoInstaller, ReadOnlyPackageFilesInstallAndUninstallRoundAfterRound) {
  System("111");
  for (const wchar_t* name : kNames) {
    ASSERT_TRUE(SetFileAttributesW((kInst + L"\\" + name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const auto before = LogoFiles();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    RunToConfirmation(false);
    for (const std::wstring& t : Targets()) {
      EXPECT_FALSE(GetFileAttributesW(t.c_str()) & FILE_ATTRIBUTE_READONLY)
          << "installed read-only: " << testing::PrintToString(t);
    }
    RunToConfirmation(true);
    EXPECT_EQ(LogoFiles(), before) << "every system logo back, nothing left over";
  }
  EXPECT_EQ(Values(), Written(L"0", L"0", L"0", L"0"));
}

// A set-aside file an earlier run could not delete (read-only, as such
// leftovers are) is ours: it is removed, and the uninstall goes ahead.
TEST_F(LogoInstaller, AStaleSetAsideFileDoesNotBlockTheUninstall) {
  Installed();
  const std::wstring stale = Targets()[1] + L".~mipo";
  Write(stale, PackageBytes(1));
  ASSERT_TRUE(SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_READONLY));
  RunToConfirmation(true);
  const std::map<std::wstring, std::string> expected = {{Targets()[0], SystemBytes(0)},
                                                        {Targets()[1], SystemBytes(1)},
                                                        {Targets()[2], SystemBytes(2)}};
  EXPECT_EQ(LogoFiles(), expected);
  EXPECT_EQ(Values(), Written(L"0", L"0", L"0", L"0"));
}

// A file held open without delete sharing cannot be renamed or deleted by
// anyone else; without read sharing it cannot be copied either: the fault
// each case injects.
class Held {
 public:
  Held(const std::wstring& path, DWORD share)
      : h_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Held() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

TEST_F(LogoInstaller, AFailedFileStepLosesNothingAndLeavesTheRegistryAsItWas) {
  struct Case {
    const char* what;
    bool installed;     // arranged as after an install of all three
    std::wstring held;  // the file that cannot be touched (made when absent)
    DWORD share;        // what others may still do with it
    std::wstring text;
  } cases[] = {
      {"install: a system file that cannot be replaced", false, Targets()[2], FILE_SHARE_READ,
       Targets()[2] + L" をバックアップ・ファイルに名前変更できませんでした。\n\r"
                      L"インストールを中止し、元の状態に戻しました。"},
      {"install: a package file that cannot be read", false, kInst + L"\\logow.sys", 0,
       L"ロゴ・ファイルを " + Targets()[2] +
           L" にコピーできませんでした。\n\r"
           L"インストールを中止し、元の状態に戻しました。"},
      {"uninstall: an installed file that cannot be deleted", true, Targets()[1], FILE_SHARE_READ,
       Targets()[1] + L" を削除できませんでした。\n\r"
                      L"アンインストールを中止し、元の状態に戻しました。"},
      {"uninstall: a stale set-aside file that cannot be deleted", true, Targets()[1] + L".~mipo",
       FILE_SHARE_READ,
       Targets()[1] + L".~mipo を削除できませんでした。\n\r"
                      L"アンインストールを中止し、元の状態に戻しました。"},
      {"uninstall: a backup that cannot be renamed back", true, Targets()[2] + L".___",
       FILE_SHARE_READ,
       L"バックアップ・ファイルを " + Targets()[2] +
           L" に戻せませんでした。\n\r"
           L"アンインストールを中止し、元の状態に戻しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCase(c.installed);
    if (!c.installed) SetValues(Written(L"0", L"0", L"0", L"0"));
    if (!Exists(c.held)) Write(c.held, "left over");
    const auto files = LogoFiles();
    const auto values = Values();
    Installer run;
    HWND main = run.Main();
    ExpectMainForm(main, c.installed);
    Held held(c.held, c.share);
    ASSERT_TRUE(held.held());
    Click(main, IDC_BUTTON_INSTALL);
    HWND box = run.Box(L"みぽみぽロゴインストーラ・エラー");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), c.text);
    EXPECT_EQ(LogoFiles(), files) << "every step taken back before the report";
    EXPECT_EQ(Values(), values);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Exit(), 1u);
    EXPECT_TRUE(ChildrenOf(run.pid()).empty()) << "no help for a failed file step";
  }
}

// Without the Windows directory every target would be taken relative to the
// root of the current drive: both operations refuse, at start-up or when
// the button is pressed, and change nothing. The test build's
// GetWindowsDirectoryW fails from its n-th call on (MIPO_WINDIR_FAILS_FROM).
TEST_F(LogoInstaller, RefusesWhenTheWindowsDirectoryIsUnknown) {
  struct Case {
    const char* what;
    bool installed;
    const wchar_t* failsFrom;  // "1": at start-up; "2": at the button
  } cases[] = {
      {"install mode, at start-up", false, L"1"},
      {"uninstall mode, at start-up", true, L"1"},
      {"install, at the button", false, L"2"},
      {"uninstall, at the button", true, L"2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCase(c.installed);
    const auto files = LogoFiles();
    const auto values = Values();
    ASSERT_TRUE(SetEnvironmentVariableW(L"MIPO_WINDIR_FAILS_FROM", c.failsFrom));
    Installer run(kNoWindowsDirExeName);
    SetEnvironmentVariableW(L"MIPO_WINDIR_FAILS_FROM", nullptr);
    ASSERT_TRUE(run.started());
    const bool atStartUp = c.failsFrom[0] == L'1';
    if (!atStartUp) {
      HWND main = run.Main();
      ExpectMainForm(main, c.installed);
      Click(main, IDC_BUTTON_INSTALL);
    }
    HWND box = run.Box(L"みぽみぽロゴインストーラ・エラー");
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_EQ(BoxText(box), std::wstring(L"Windows フォルダの場所を取得できませんでした。\n\r") +
                                (c.installed ? L"アンインストール" : L"インストール") +
                                L"を中止します。");
    if (atStartUp) {
      EXPECT_EQ(WaitForWindow(run.pid(), LOGO_MAIN_CLASS, L"", 0), nullptr) << "the form was shown";
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Exit(), 1u);
    EXPECT_EQ(LogoFiles(), files);
    EXPECT_EQ(Values(), values);
    for (const wchar_t* stray : kStrays) {
      EXPECT_FALSE(Exists(stray)) << testing::PrintToString(std::wstring(stray));
    }
  }
}

TEST_F(LogoInstaller, HelpButtonOpensNotepadAndCancelChangesNothing) {
  System("101");
  const auto files = LogoFiles();
  Installer run;
  HWND main = run.Main();
  ExpectMainForm(main, false);
  Click(main, IDC_SPEEDBUTTON_HELP);
  ExpectHelpOpened(run);
  EXPECT_TRUE(IsWindowVisible(main)) << "the help leaves the form open";
  Click(main, IDC_BUTTON_CANCEL);
  EXPECT_EQ(run.Exit(), 0u);
  EXPECT_EQ(LogoFiles(), files);
  EXPECT_EQ(Values().count(L"<no key>"), 1u) << "reading never writes the section";
}

TEST_F(LogoInstaller, PopupMenuOpensTheVersionBoxModally) {
  System("000");
  Installer run;
  HWND main = run.Main();
  ASSERT_NE(main, nullptr);
  RECT r;
  GetWindowRect(main, &r);
  PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main),
               MAKELPARAM(r.left + 40, r.top + 40));
  HWND menu = WaitForWindow(run.pid(), L"#32768");
  ASSERT_NE(menu, nullptr) << "no pop-up menu";
  // Its one item, chosen from the keyboard.
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  HWND about = WaitForWindow(run.pid(), LOGO_ABOUT_CLASS);
  ASSERT_NE(about, nullptr) << "the menu item did not open the version box";
  EXPECT_EQ(Text(about), L"バージョン情報");
  EXPECT_EQ(GetWindow(about, GW_OWNER), main);
  EXPECT_FALSE(IsWindowEnabled(main)) << "modal";
  RECT client;
  GetClientRect(about, &client);
  EXPECT_EQ(client.right, 188);
  EXPECT_EQ(client.bottom, 118);
  EXPECT_EQ(Text(GetDlgItem(about, IDC_ABOUT_TITLE)), L"みぽみぽロゴ インストーラ");
  EXPECT_EQ(Text(GetDlgItem(about, IDC_ABOUT_VERSION)), L"Version 1.00");
  EXPECT_EQ(Text(GetDlgItem(about, IDOK)), L"OK");
  // Both labels sit inside the framed bevel.
  RECT bevel, label;
  GetWindowRect(GetDlgItem(about, IDC_ABOUT_BEVEL), &bevel);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(about, IDC_ABOUT_BEVEL), GWL_STYLE) & SS_TYPEMASK,
            SS_ETCHEDFRAME);
  for (int id : {IDC_ABOUT_TITLE, IDC_ABOUT_VERSION}) {
    GetWindowRect(GetDlgItem(about, id), &label);
    RECT both;
    IntersectRect(&both, &bevel, &label);
    EXPECT_TRUE(EqualRect(&both, &label)) << id;
  }
  Click(about, IDOK);
  for (int t = 0; t < kWaitMs && IsWindow(about); t += 20) Sleep(20);
  EXPECT_FALSE(IsWindow(about));
  EXPECT_TRUE(IsWindowEnabled(main));
  Click(main, IDC_BUTTON_CANCEL);
  EXPECT_EQ(run.Exit(), 0u);
}

TEST_F(LogoInstaller, AStateThatCannotBeRecordedIsNotInstalled) {
  // Under a volatile key no lasting subkey can be made: the registry
  // refuses the state after every file step has succeeded.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  System("011");
  const auto files = LogoFiles();
  Installer run;
  HWND main = run.Main();
  ExpectMainForm(main, false);
  Click(main, IDC_BUTTON_INSTALL);
  HWND box = run.Box(L"みぽみぽロゴインストーラ・エラー");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(BoxText(box),
            L"設定をレジストリに書き込めませんでした。\n\r"
            L"インストールを中止し、元の状態に戻しました。");
  EXPECT_EQ(LogoFiles(), files);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(run.Exit(), 1u);
  EXPECT_EQ(Values().count(L"<no key>"), 1u);
}

// The hint of a control as its tooltip shows it when the pointer rests on it.
std::wstring HintOf(DWORD pid, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // Away first, until the last tooltip has gone, so that each control is
  // entered afresh.
  SetCursorPos(0, 0);
  for (int t = 0; t < kWaitMs && WaitForWindow(pid, L"tooltips_class32", L"", 0); t += 20)
    Sleep(20);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  HWND tip = WaitForWindow(pid, L"tooltips_class32", L"", 5000);
  if (!tip) return L"<no tooltip>";
  // A tooltip has no caption: its text is asked for (GetWindowText would
  // not ask another process's window).
  wchar_t text[256] = {};
  DWORD_PTR n = 0;
  SendMessageTimeoutW(tip, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &n);
  return text;
}

TEST_F(LogoInstaller, HintsShowAsTooltipsInEitherMode) {
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "uninstall mode" : "install mode");
    TearDown();
    SetUp();
    if (installed) SetValues(Written(L"1", L"0", L"0", L"0"));
    Installer run;
    HWND main = run.Main();
    ExpectMainForm(main, installed);
    EXPECT_EQ(HintOf(run.pid(), GetDlgItem(main, IDC_BUTTON_INSTALL)),
              installed ? L"起動/終了ロゴを元に戻します" : L"起動/終了ロゴをインストールします");
    EXPECT_EQ(HintOf(run.pid(), GetDlgItem(main, IDC_BUTTON_CANCEL)),
              L"みぽみぽロゴ インストーラを終了します");
    EXPECT_EQ(HintOf(run.pid(), GetDlgItem(main, IDC_SPEEDBUTTON_HELP)), L"ヘルプを開きます");
    Click(main, IDC_BUTTON_CANCEL);
    EXPECT_EQ(run.Exit(), 0u);
  }
}

}  // namespace
