// Drives the real saver for the soak run and the benchmark runs.
//
//   saver_driver.exe end
//       Presses a key in the running saver (the first window of class
//       "SimpleSSWindow"), as a user ending it would; exit code 0 when one
//       was found.
//   saver_driver.exe soak SAVER SECONDS LOG
//       Meant to run inside a Wine virtual desktop of 1024 x 768. Stores the
//       full-screen settings (Direct 1, Size 3), starts "SAVER /s", and for
//       SECONDS injects activity in turn every 20 seconds: Print Screen in
//       full screen, a deactivation during which a preview ("SAVER /p") runs
//       in a window of ours and is closed again, and a plain deactivation
//       and reactivation (after which the screen must show the scene again).
//       Then it ends the saver with a key press and checks
//       that it exited with 0 and left no window and no process behind.
//       Every step and every check goes to LOG as one line:
//         <seconds> <what> ...   lines of events and samples
//         FAIL <seconds> <why>   a check that failed
//       The exit code is the number of failed checks (0: all held).
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "message_pump.h"
#include "screen_pixels.h"

namespace {

constexpr wchar_t kSaverClass[] = L"SimpleSSWindow";
constexpr wchar_t kSaverTitle[] = L"Mipomipo Screen Saver3";
constexpr wchar_t kSleepTitle[] = L"Mipomipo Screen Saver3 (Sleep)";
constexpr wchar_t kHostClass[] = L"MipoSoakHost";
constexpr wchar_t kAreaClass[] = L"MipoSoakPreviewArea";
constexpr DWORD kEventEveryMs = 20000;

FILE* Log;
DWORD Start;
int Failures;

double Seconds() { return (GetTickCount() - Start) / 1000.0; }

// One line of the log, flushed at once so that a run cut short keeps it.
void WriteLine(const char* prefix, const char* format, va_list args) {
  std::fprintf(Log, "%s%.1f ", prefix, Seconds());
  std::vfprintf(Log, format, args);
  std::fputc('\n', Log);
  std::fflush(Log);
}

void Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine("", format, args);
  va_end(args);
}

void Fail(const char* format, ...) {
  ++Failures;
  va_list args;
  va_start(args, format);
  WriteLine("FAIL ", format, args);
  va_end(args);
}

// Waits (pumping) until the process ends; its exit code, or STILL_ACTIVE.
DWORD WaitExit(HANDLE process, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      DWORD code = STILL_ACTIVE;
      GetExitCodeProcess(process, &code);
      return code;
    }
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) return STILL_ACTIVE;
    PumpFor(50);
  }
}

struct Search {
  DWORD pid;  // 0: any process
  HWND found;
};

BOOL CALLBACK EachTop(HWND w, LPARAM l) {
  auto* s = reinterpret_cast<Search*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (s->pid != 0 && pid != s->pid) return TRUE;
  wchar_t cls[64];
  GetClassNameW(w, cls, 64);
  if (wcscmp(cls, kSaverClass) != 0) return TRUE;
  s->found = w;
  return FALSE;
}

// The saver's top-level window (of process `pid`, or of any process).
HWND SaverWindowOf(DWORD pid) {
  Search s{pid, nullptr};
  EnumWindows(EachTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::wstring TitleOf(HWND w) {
  wchar_t text[256] = L"";
  GetWindowTextW(w, text, 256);
  return text;
}

// Waits (pumping) for the window's title to become `title`.
bool WaitTitle(HWND w, const wchar_t* title, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    if (TitleOf(w) == title) return true;
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) return false;
    PumpFor(50);
  }
}

struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

Child StartSaver(const std::wstring& path, const std::wstring& args) {
  std::wstring cmd = L"\"" + path + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child c;
  if (CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &pi)) {
    c.process = pi.hProcess;
    c.pid = pi.dwProcessId;
    CloseHandle(pi.hThread);
  }
  return c;
}

// Ends a process that would not end by itself, so that nothing outlives the
// run (counted as a failure by the caller).
void Kill(Child& c) {
  if (!c.process) return;
  if (WaitForSingleObject(c.process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(c.process, 99);
    WaitForSingleObject(c.process, 5000);
  }
  CloseHandle(c.process);
  c.process = nullptr;
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Processes whose image is the saver's file.
int SaverProcessCount(const std::wstring& exe) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (_wcsicmp(e.szExeFile, exe.c_str()) == 0) ++n;
  CloseHandle(snap);
  return n;
}

void Sample(const Child& saver, HWND w) {
  PROCESS_MEMORY_COUNTERS_EX m{};
  m.cb = sizeof m;
  GetProcessMemoryInfo(saver.process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m);
  DWORD handles = 0;
  GetProcessHandleCount(saver.process, &handles);
  Note("sample gdi %lu user %lu handles %lu private %llu workingset %llu title \"%ls\"",
       GetGuiResources(saver.process, GR_GDIOBJECTS),
       GetGuiResources(saver.process, GR_USEROBJECTS), handles,
       static_cast<unsigned long long>(m.PrivateUsage),
       static_cast<unsigned long long>(m.WorkingSetSize), TitleOf(w).c_str());
}

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(w, msg, wp, lp);
}

HWND MakeHost(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = kHostClass;
  RegisterClassW(&wc);
  wc.lpszClassName = kAreaClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
  // Top-most, so that it comes before the saver's top-most window when it
  // takes the activation, as a control panel would.
  return CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"soak driver", WS_OVERLAPPEDWINDOW, 100, 100,
                         400, 300, nullptr, nullptr, instance, nullptr);
}

// Gives the activation to our window: the saver must go to sleep.
bool Deactivate(HWND host, HWND saver) {
  ShowWindow(host, SW_SHOW);
  SetForegroundWindow(host);
  SetActiveWindow(host);
  if (!WaitTitle(saver, kSleepTitle, 5000)) {
    Fail("deactivation: the saver's title is \"%ls\", not asleep", TitleOf(saver).c_str());
    return false;
  }
  Note("deactivated: the saver sleeps%s", IsIconic(saver) ? ", minimised" : "");
  return true;
}

// Pixels of the screen that are not black: the scene always shows some
// (flakes, the corners), so none means that nothing is presented.
long LitPixels() {
  std::vector<uint32_t> px;
  if (!CopyScreen(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, &px))
    return -1;
  long lit = 0;
  for (uint32_t p : px) lit += p != 0;
  return lit;
}

// Gives the activation back, as a user clicking the saver's button would:
// a full-screen window is minimised when it loses the activation.
void Reactivate(HWND host, HWND saver) {
  ShowWindow(host, SW_HIDE);
  if (IsIconic(saver)) ShowWindow(saver, SW_RESTORE);
  SetForegroundWindow(saver);
  if (!WaitTitle(saver, kSaverTitle, 5000)) {
    Fail("reactivation: the saver's title is \"%ls\", not running", TitleOf(saver).c_str());
    return;
  }
  PumpFor(1000);
  const long lit = LitPixels();
  if (lit == 0)
    Fail("reactivation: the screen stays black, nothing is presented");
  else
    Note("reactivated: the saver runs, %ld pixels lit", lit);
}

BOOL CALLBACK FirstChild(HWND w, LPARAM l) {
  *reinterpret_cast<HWND*>(l) = w;
  return FALSE;
}

// A preview in a 152 x 112 area of our window, started and closed the way
// a control panel does: by destroying the area.
void Preview(HINSTANCE instance, HWND host, const std::wstring& saverPath) {
  HWND area = CreateWindowExW(0, kAreaClass, L"", WS_CHILD | WS_VISIBLE, 20, 20, 152, 112, host,
                              nullptr, instance, nullptr);
  wchar_t args[64];
  swprintf(args, 64, L"/p %llu",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(area)));
  Child p = StartSaver(saverPath, args);
  if (!p.process) {
    Fail("preview: the saver could not be started");
    DestroyWindow(area);
    return;
  }
  HWND child = nullptr;
  const DWORD end = GetTickCount() + 15000;
  while (!child && static_cast<int32_t>(end - GetTickCount()) > 0 &&
         WaitForSingleObject(p.process, 0) != WAIT_OBJECT_0) {
    EnumChildWindows(area, FirstChild, reinterpret_cast<LPARAM>(&child));
    if (!child) PumpFor(50);
  }
  if (!child) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(p.process, &code);
    Fail("preview: no window in the preview area (process %s, code %lu)",
         code == STILL_ACTIVE ? "running" : "ended", code);
  } else {
    PumpFor(3000);
    Note("preview: running in the area");
  }
  DestroyWindow(area);
  const DWORD code = WaitExit(p.process, 15000);
  if (code == STILL_ACTIVE)
    Fail("preview: still running 15 s after its area was destroyed");
  else
    Note("preview: closed, exit code %lu", code);
  Kill(p);
}

void PrintScreen(HWND host, HWND saver) {
  if (OpenClipboard(host)) {
    EmptyClipboard();
    CloseClipboard();
  }
  // Print Screen reaches a window as a key release only.
  PostMessageW(saver, WM_KEYUP, VK_SNAPSHOT, 0xC1370001);
  const DWORD end = GetTickCount() + 5000;
  while (!IsClipboardFormatAvailable(CF_DIB)) {
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) {
      Fail("Print Screen: no picture on the clipboard");
      return;
    }
    PumpFor(50);
  }
  Note("Print Screen: picture on the clipboard");
  if (OpenClipboard(host)) {
    EmptyClipboard();
    CloseClipboard();
  }
}

void StoreSettings() {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MipoSV3");
  const DWORD direct = 1, size = 3;
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\MipoSV3\\Config", L"Direct", REG_DWORD, &direct, 4);
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\MipoSV3\\Config", L"Size", REG_DWORD, &size, 4);
}

int Soak(HINSTANCE instance, const std::wstring& saverPath, DWORD seconds) {
  StoreSettings();
  HWND host = MakeHost(instance);
  Child saver = StartSaver(saverPath, L"/s");
  if (!saver.process) {
    Fail("the saver could not be started");
    return Failures;
  }
  Note("saver started, process %lu", saver.pid);
  HWND w = nullptr;
  for (DWORD end = GetTickCount() + 20000; !w && static_cast<int32_t>(end - GetTickCount()) > 0;)
    if (!(w = SaverWindowOf(saver.pid))) PumpFor(50);
  if (!w) {
    Fail("the saver showed no window within 20 s");
    Kill(saver);
    return Failures;
  }
  PumpFor(2000);
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  // Wine answers with the desktop's own depth here; that the saver holds
  // the full-screen mode shows in Print Screen, which copies only then.
  Note("display mode %lux%lux%lu, %ld pixels lit", mode.dmPelsWidth, mode.dmPelsHeight,
       mode.dmBitsPerPel, LitPixels());

  const DWORD until = Start + seconds * 1000;
  DWORD nextEvent = GetTickCount() + kEventEveryMs;
  DWORD nextSample = GetTickCount();
  int event = 0;
  while (static_cast<int32_t>(until - GetTickCount()) > 0) {
    if (WaitForSingleObject(saver.process, 0) == WAIT_OBJECT_0) {
      Fail("the saver ended by itself");
      break;
    }
    if (static_cast<int32_t>(GetTickCount() - nextSample) >= 0) {
      Sample(saver, w);
      nextSample += 10000;
    }
    if (static_cast<int32_t>(GetTickCount() - nextEvent) >= 0) {
      switch (event++ % 3) {
        case 0:
          PrintScreen(host, w);
          break;
        case 1:
          if (Deactivate(host, w)) Preview(instance, host, saverPath);
          Reactivate(host, w);
          break;
        default:
          if (Deactivate(host, w)) PumpFor(3000);
          Reactivate(host, w);
          break;
      }
      nextEvent += kEventEveryMs;
    }
    PumpFor(200);
  }

  // The end: a key press, as a user ends it.
  if (WaitForSingleObject(saver.process, 0) != WAIT_OBJECT_0) {
    Sample(saver, w);
    SetForegroundWindow(w);
    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  }
  const DWORD code = WaitExit(saver.process, 15000);
  if (code == STILL_ACTIVE)
    Fail("the saver did not end within 15 s of a key press");
  else if (code != 0)
    Fail("the saver exited with %lu", code);
  else
    Note("saver ended, exit code 0");
  Kill(saver);
  DestroyWindow(host);
  PumpFor(1000);
  if (HWND left = SaverWindowOf(0)) Fail("a saver window is left: \"%ls\"", TitleOf(left).c_str());
  const int left = SaverProcessCount(FileNameOf(saverPath));
  if (left != 0) Fail("%d saver processes are left", left);
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  Note("display mode at the end %lux%lux%lu", mode.dmPelsWidth, mode.dmPelsHeight,
       mode.dmBitsPerPel);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MipoSV3");
  Note("done, %d failures", Failures);
  return Failures;
}

int EndSaver() {
  HWND w = SaverWindowOf(0);
  if (!w) return 1;
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 2 && wcscmp(argv[1], L"end") == 0) return EndSaver();
  if (argc != 5 || wcscmp(argv[1], L"soak") != 0) {
    MessageBoxW(nullptr, L"usage: saver_driver.exe end | soak SAVER SECONDS LOG", L"saver_driver",
                MB_ICONERROR);
    return 100;
  }
  Log = _wfopen(argv[4], L"w");
  if (!Log) return 101;
  Start = GetTickCount();
  const int failures = Soak(instance, argv[2], static_cast<DWORD>(_wtoi(argv[3])));
  std::fclose(Log);
  return failures;
}
