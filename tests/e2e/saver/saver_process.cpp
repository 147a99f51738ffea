/*
 * Starts the saver as a child process and lets a test watch it from outside through its windows,
 * its screen pixels, its exit code and the probe's log. A SaverProcess holds the child's handles
 * and id, finds its windows by that id and kills it on destruction if it still runs. The waits
 * keep pumping the test thread's own messages while they poll. Pixel checks decode sprites from
 * the saver's own resource and compare them with captures of the screen. Probe settings travel
 * through the environment, so a ProbeEnvironment has to exist before the process is started.
 */
#include "saver_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "patterns/dar_format.h"
#include "screen_pixels.h"

namespace {
// Maps the Linux root to Wine's Z: drive, so "/a/b" becomes "Z:\a\b". Each byte is widened by
// itself, so a path outside ASCII would not come through intact.
std::wstring WinePath(const char* linuxPath) {
  std::wstring path = L"Z:";
  for (const char* p = linuxPath; *p; ++p) path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
  return path;
}
}  // namespace

std::wstring SaverPath() { return WinePath(MIPO_SCR_PATH); }
std::wstring ProbePath() { return WinePath(MIPO_PROBE_PATH); }

// A pattern that was never drawn yields a record with the requested size and number and a count of
// 0, so callers can test the count without handling a missing entry.
ProbeLog::Draws ProbeLog::Of(int width, int height, int pattern) const {
  for (const Draws& d : draws)
    if (d.width == width && d.height == height && d.pattern == pattern) return d;
  return Draws{width, height, pattern, 0, 0, 0, 0, 0};
}

// The read flag stays false when the file cannot be opened, which tells a missing log from an
// empty one.
ProbeLog ReadProbeLog(const std::wstring& path) {
  ProbeLog log;
  FILE* f = _wfopen(path.c_str(), L"r");
  if (!f) return log;
  log.read = true;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    ProbeLog::Draws d{};
    ProbeLog::Mode m{};
    char verdict[16] = {};
    // Requiring all eight conversions keeps summary lines out: "draw 640 480 other 5" stops after
    // two and ends up in other, as does an "unrecorded" line.
    if (std::sscanf(line, "draw %d %d %d %lld %d %d %d %d", &d.width, &d.height, &d.pattern, &d.count,
                    &d.minX, &d.maxX, &d.minY, &d.maxY) == 8) {
      log.draws.push_back(d);
    } else if (std::sscanf(line, "mode %u %u %u %15s", &m.width, &m.height, &m.bits, verdict) == 4) {
      m.refused = std::strcmp(verdict, "refused") == 0;
      log.modes.push_back(m);
    } else {
      log.other.push_back(line);
    }
  }
  std::fclose(f);
  return log;
}

// Sets the variables in the test's own process, from which the child inherits them. Passing
// nullptr deletes the refusal variable, so an earlier setting cannot leak into this run.
ProbeEnvironment::ProbeEnvironment(const std::wstring& log, bool refuseMode) {
  SetEnvironmentVariableW(L"MIPO_PROBE_LOG", log.c_str());
  SetEnvironmentVariableW(L"MIPO_PROBE_REFUSE_MODE", refuseMode ? L"1" : nullptr);
}

ProbeEnvironment::~ProbeEnvironment() {
  SetEnvironmentVariableW(L"MIPO_PROBE_LOG", nullptr);
  SetEnvironmentVariableW(L"MIPO_PROBE_REFUSE_MODE", nullptr);
}

// The process id keeps test processes that run side by side apart, and deleting an old file
// ensures that a log found later was written after this call.
std::wstring FreshProbeLogPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  DeleteFileW(path.c_str());
  return path;
}

// The path is quoted because it may contain spaces. CreateProcessW may write into the command
// line, hence the mutable string. If the start fails, the handles are not assigned.
SaverProcess::SaverProcess(const std::wstring& args, const std::wstring& path) {
  std::wstring cmd = L"\"" + path + L"\"";
  if (!args.empty()) cmd += L" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
    thread_ = pi.hThread;
  }
}

SaverProcess::~SaverProcess() {
  if (process_ == nullptr) return;
  // A wait of 0 ms only polls. A child that still runs is ended with code 99 and given up to five
  // seconds to disappear, so that it does not disturb the next test.
  if (WaitExit(0) == STILL_ACTIVE) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(thread_);
  CloseHandle(process_);
}

// Returns the exit code, STILL_ACTIVE on timeout, or 0xFFFFFFFF when no process was started. The
// exit is checked before the deadline, so even 0 ms reports a process that has already ended.
DWORD SaverProcess::WaitExit(DWORD ms) {
  if (process_ == nullptr) return 0xFFFFFFFF;
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_, &code);
      return code;
    }
    const DWORD now = GetTickCount();
    // The signed difference survives the wrap of the tick count: with end at 0x10 and now at
    // 0xFFFFFFF0, 32 ms are left.
    if (static_cast<int32_t>(end - now) <= 0) return STILL_ACTIVE;
    // Wakes on the child's exit or on a message for this thread. The result is not needed, since
    // the loop checks both again.
    MsgWaitForMultipleObjects(1, &process_, FALSE, end - now, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

namespace {
// Carries the criteria into the EnumWindows callback and the result out. A null title accepts any
// title, and found stays null without a match.
struct Search {
  DWORD pid;
  const wchar_t* cls;
  const wchar_t* title;
  HWND except;
  HWND found;
};
// Returning FALSE stops the enumeration at the first match. The class is compared without regard
// to case, the title exactly.
BOOL CALLBACK Each(HWND w, LPARAM l) {
  Search* s = reinterpret_cast<Search*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != s->pid || w == s->except || !IsWindowVisible(w)) return TRUE;
  wchar_t cls[64], title[256];
  GetClassNameW(w, cls, 64);
  GetWindowTextW(w, title, 256);
  if (_wcsicmp(cls, s->cls) != 0) return TRUE;
  if (s->title && wcscmp(title, s->title) != 0) return TRUE;
  s->found = w;
  return FALSE;
}
// Texts are joined without a separator in enumeration order, so callers should search for a part
// rather than compare the whole.
BOOL CALLBACK Child(HWND w, LPARAM l) {
  wchar_t cls[32], text[512];
  GetClassNameW(w, cls, 32);
  GetWindowTextW(w, text, 512);
  if (_wcsicmp(cls, L"Static") == 0) *reinterpret_cast<std::wstring*>(l) += text;
  return TRUE;
}

BOOL CALLBACK IconControl(HWND w, LPARAM out) {
  wchar_t cls[16];
  GetClassNameW(w, cls, 16);
  // The static type is a number in the low style bits, not a flag, so it must be masked out before
  // the comparison.
  if (_wcsicmp(cls, L"Static") == 0 && (GetWindowLongW(w, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK ThreadBox(HWND w, LPARAM out) {
  wchar_t cls[16];
  GetClassNameW(w, cls, 16);
  if (wcscmp(cls, kDialogClass) != 0) return TRUE;  // the thread's IME window, say
  *reinterpret_cast<HWND*>(out) = w;
  return FALSE;
}

}  // namespace

BoxLook LookAt(HWND box) {
  PumpFor(300);  // let it paint
  BoxLook look;
  wchar_t caption[256] = {};
  GetWindowTextW(box, caption, 256);
  look.caption = caption;
  look.text = StaticTexts(box);
  look.owner = GetWindow(box, GW_OWNER);
  HWND icon = nullptr;
  EnumChildWindows(box, IconControl, reinterpret_cast<LPARAM>(&icon));
  // A control may exist without an icon set, so the handle is asked for separately. Pixels are
  // captured only from a visible control; otherwise look.icon stays empty.
  look.hasIcon = icon && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
  if (icon && IsWindowVisible(icon)) {
    RECT r{};
    GetWindowRect(icon, &r);
    look.icon = CaptureScreen(r);
  }
  return look;
}

HWND SaverProcess::FindTopWindow(const wchar_t* cls, const wchar_t* title, HWND except) {
  Search s{id_, cls, title, except, nullptr};
  EnumWindows(Each, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Searches at least once, even with 0 ms, and gives up early when the process has ended.
HWND SaverProcess::WaitTopWindow(const wchar_t* cls, const wchar_t* title, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    if (HWND w = FindTopWindow(cls, title)) return w;
    if (static_cast<int32_t>(end - GetTickCount()) <= 0 || !Running()) return nullptr;
    PumpFor(50);
  }
}

bool SaverProcess::WaitSetUp(HWND window, DWORD ms) {
  if (process_ == nullptr) return false;
  // A message sent from another thread is taken only where the program
  // reads its queue, which its set-up does not do: an answer means the
  // message loop runs. Its first wait on an empty queue means the same
  // (WaitForInputIdle), though a loaded machine may keep it from waiting.
  return PumpUntil(ms, [this, window] {
    // An ended process stops the polling at once; the Running() check after PumpUntil then turns
    // that into a false result.
    if (!Running()) return true;
    if (WaitForInputIdle(process_, 0) == 0) return true;
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 200, &answer) != 0;
  }) && Running();
}

// Both waits share one deadline: if the window takes 4000 of 15000 ms, set-up gets 11000. The
// remainder is clamped at 0 because a negative value cast to DWORD would become a wait of weeks.
HWND SaverProcess::WaitSaverWindow(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  HWND w = WaitTopWindow(kSaverClass, kSaverWindowTitle, ms);
  const int32_t left = static_cast<int32_t>(end - GetTickCount());
  return w != nullptr && WaitSetUp(w, static_cast<DWORD>(std::max<int32_t>(left, 0))) ? w : nullptr;
}

std::wstring StaticTexts(HWND window) {
  std::wstring all;
  EnumChildWindows(window, Child, reinterpret_cast<LPARAM>(&all));
  return all;
}

void ExpectCoversTheScreen(HWND w, int cx, int cy) {
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_LE(r.left, 0);
  EXPECT_LE(r.top, 0);
  EXPECT_GE(r.right, cx);
  EXPECT_GE(r.bottom, cy);
}

std::vector<uint32_t> CaptureScreen(const RECT& r) {
  std::vector<uint32_t> px;
  EXPECT_TRUE(CopyScreen(r, &px)) << "the screen could not be read";
  // Black where it could not: callers index the whole area.
  px.resize(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top));
  return px;
}

Sprite LoadSprite(int number) {
  Sprite s;
  // Loaded as data only, so none of the saver's code runs in the test process. The image is read
  // in place, so the module must stay loaded until the last row is decoded.
  HMODULE module = LoadLibraryExW(SaverPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  EXPECT_NE(module, nullptr);
  HRSRC res = FindResourceA(module, "MIPOSV3_DAR", "DAR");
  EXPECT_NE(res, nullptr);
  if (!res) {
    if (module) FreeLibrary(module);
    return s;
  }
  const uint8_t* image = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
  const uint8_t* colours = DarColourTable(image + kDarPaletteBlockOffset);
  const uint8_t* entry = image + kDarEntryTableOffset;
  DarEntry e{};
  // Entries are reached by walking the table, each read returning the start of the next; sprite 10
  // therefore takes 11 reads.
  for (int k = 0; k <= number; ++k) entry = DarReadEntry(entry, DarVersion(image), &e);
  s.width = e.width;
  s.height = e.height;
  s.hotX = e.hotX;
  s.hotY = e.hotY;
  s.rgb.assign(static_cast<size_t>(s.width) * s.height, 0);
  s.opaque.assign(s.rgb.size(), 0);
  std::vector<uint8_t> row(s.width), mask(s.width);
  const uint8_t* p = e.pixels;
  for (int stored = 0; stored < s.height; ++stored) {  // bottom-up
    // Cleared for each row so that opaque marks from the row before cannot remain.
    std::fill(mask.begin(), mask.end(), 0);
    p += DarDecodeRow(p, s.width, row.data(), mask.data());
    // With a height of 40, stored row 0 goes to y 39 and stored row 39 to y 0.
    const int y = s.height - 1 - stored;
    for (int x = 0; x < s.width; ++x) {
      // Colours take four bytes each, blue first: 10 20 30 (hex) becomes 0x302010, the form in
      // which captured pixels are compared.
      const uint8_t* c = colours + 4 * row[x];
      s.rgb[y * s.width + x] = (c[2] << 16) | (c[1] << 8) | c[0];
      s.opaque[y * s.width + x] = mask[x];
    }
  }
  FreeLibrary(module);
  return s;
}

// Share of the sprite's opaque pixels that the screen shows in its colour
// when the sprite's hot spot is at (x, y), each of its pixels a scale x
// scale block.
double MatchShare(const Sprite& s, int x, int y, int scale) {
  // The hot spot is scaled too: x 100 with hotX 8 at scale 2 puts the left edge at 84.
  const int left = x - s.hotX * scale, top = y - s.hotY * scale;
  const int w = s.width * scale;
  const RECT r{left, top, left + w, top + s.height * scale};
  const std::vector<uint32_t> screen = CaptureScreen(r);
  int opaque = 0, same = 0;
  for (size_t i = 0; i < screen.size(); ++i) {
    // Maps a screen pixel back to its sprite pixel. For a sprite 10 wide at scale 2, w is 20 and i
    // 43 is column 3, row 2, hence sprite pixel (1, 1).
    const int sx = static_cast<int>(i % w) / scale, sy = static_cast<int>(i / w) / scale;
    const size_t k = static_cast<size_t>(sy) * s.width + sx;
    if (!s.opaque[k]) continue;
    ++opaque;
    same += screen[i] == s.rgb[k];
  }
  // A sprite without opaque pixels scores 0, so it cannot pass as shown.
  return opaque ? static_cast<double>(same) / opaque : 0.0;
}

bool WaitShown(const Sprite& s, int x, int y, double share, DWORD ms, int scale) {
  // The screen is captured anew at each poll. The share must be exceeded, not just reached, so a
  // share of 1.0 could not be met.
  return PumpUntil(ms, [&] { return MatchShare(s, x, y, scale) > share; });
}

// Here y is the sprite's top edge, not its hot spot. One capture serves all positions, so they are
// judged on the same picture. A strip 100 wide and a sprite 40 wide give 61 positions, 0 to 60.
double BestShareAlongRow(const Sprite& s, int left, int right, int y, int scale) {
  const int w = right - left, sw = s.width * scale, sh = s.height * scale;
  if (w < sw) return 0.0;
  const std::vector<uint32_t> strip = CaptureScreen(RECT{left, y, right, y + sh});
  double best = 0.0;
  for (int x = 0; x + sw <= w; ++x) {
    int opaque = 0, same = 0;
    for (int j = 0; j < sh; ++j) {
      for (int i = 0; i < sw; ++i) {
        const size_t k = static_cast<size_t>(j / scale) * s.width + i / scale;
        if (!s.opaque[k]) continue;
        ++opaque;
        same += strip[static_cast<size_t>(j) * w + x + i] == s.rgb[k];
      }
    }
    if (opaque) best = std::max(best, static_cast<double>(same) / opaque);
  }
  return best;
}

// MessageBoxW blocks until the box is closed, so it runs on a thread of its own while this one
// looks for the box, for about ten seconds at most (400 rounds of 25 ms). If none is found, the
// returned look is empty.
BoxLook ReferenceBox(UINT type) {
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> closed{false};
  std::thread t([&threadId, &closed, type] {
    threadId = GetCurrentThreadId();
    MessageBoxW(nullptr, L"reference", nullptr, type);
    closed = true;
  });
  HWND box = nullptr;
  for (int i = 0; i < 400 && !box; ++i) {
    Sleep(25);
    // The id is 0 until the thread has started, and only then is there a thread to search.
    if (threadId) EnumThreadWindows(threadId, ThreadBox, reinterpret_cast<LPARAM>(&box));
  }
  BoxLook look;
  if (box) look = LookAt(box);
  // Close it whatever was found, so that the thread ends.
  while (!closed) {
    HWND open = nullptr;
    // Searched afresh each round, since the box may open only after the first search gave up.
    EnumThreadWindows(threadId, ThreadBox, reinterpret_cast<LPARAM>(&open));
    if (open) PostMessageW(open, WM_COMMAND, IDOK, 0);
    Sleep(25);
  }
  // The thread refers to this function's local variables, so it must end before they do.
  t.join();
  return look;
}

namespace {
// PowerNotice keeps a pointer to its setting, so these need static storage.
constexpr GUID kConsoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};
}  // namespace

const PowerNotice kDisplayOff{PBT_POWERSETTINGCHANGE, &kConsoleDisplayState, 0};
const PowerNotice kDisplayOn{PBT_POWERSETTINGCHANGE, &kConsoleDisplayState, 1};
const PowerNotice kDisplayDimmed{PBT_POWERSETTINGCHANGE, &kConsoleDisplayState, 2};
const PowerNotice kMonitorOff{PBT_POWERSETTINGCHANGE, &kMonitorPowerOn, 0};
const PowerNotice kMonitorOn{PBT_POWERSETTINGCHANGE, &kMonitorPowerOn, 1};
// Without a setting, DeliverPowerNotice sends the event with an lParam of 0.
const PowerNotice kSuspend{PBT_APMSUSPEND, nullptr, 0};
const PowerNotice kResume{PBT_APMRESUMEAUTOMATIC, nullptr, 0};

// A setting change passes a pointer in lParam that is used in the receiving process, so the block
// is first copied into the saver's memory.
bool DeliverPowerNotice(const SaverProcess& saver, HWND window, const PowerNotice& n) {
  LPARAM param = 0;
  void* remote = nullptr;
  if (n.setting != nullptr) {
    // Follows the layout of POWERBROADCAST_SETTING; length counts only the value, 4 bytes.
    struct {
      GUID setting;
      DWORD length;
      DWORD value;
    } block{*n.setting, sizeof(DWORD), n.value};
    remote = VirtualAllocEx(saver.handle(), nullptr, sizeof block, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == nullptr || !WriteProcessMemory(saver.handle(), remote, &block, sizeof block, nullptr)) return false;
    param = reinterpret_cast<LPARAM>(remote);
  }
  DWORD_PTR answer = 0;
  // True means that the window procedure returned within ten seconds, whatever its answer was.
  const bool handled = SendMessageTimeoutW(window, WM_POWERBROADCAST, n.event, param, SMTO_ABORTIFHUNG, 10000,
                                           &answer) != 0;
  if (remote != nullptr) VirtualFreeEx(saver.handle(), remote, 0, MEM_RELEASE);
  return handled;
}
