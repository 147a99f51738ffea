// Starting the real saver and finding its windows, for the end-to-end tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "message_pump.h"

// The saver program as Wine sees it (Z: is the Linux root).
std::wstring SaverPath();
// The saver's probe build (saver_probe.cxx), likewise.
std::wstring ProbePath();

// What the probe build wrote when it ended (MIPO_PROBE_LOG): the patterns
// drawn per back-buffer size, with the range of their hot-spot positions,
// and the display-mode switches asked of DirectDraw.
struct ProbeLog {
  struct Draws {
    int width, height, pattern;
    long long count;
    int minX, maxX, minY, maxY;
  };
  struct Mode {
    unsigned width, height, bits;
    bool refused;
  };
  bool read = false;  // the file was there
  std::vector<Draws> draws;
  std::vector<Mode> modes;
  std::vector<std::string> other;  // lines of no known kind
  // The draws of one pattern at one buffer size (count 0 when none).
  Draws Of(int width, int height, int pattern) const;
};
ProbeLog ReadProbeLog(const std::wstring& path);
// A log file name of its own in the temp folder, with no file there yet.
std::wstring FreshProbeLogPath(const wchar_t* name);
// The probe build's environment for the programs this one starts while it
// lives: where the log goes, and whether the first mode switch is refused.
class ProbeEnvironment {
 public:
  explicit ProbeEnvironment(const std::wstring& log, bool refuseMode = false);
  ~ProbeEnvironment();
};

class SaverProcess {
 public:
  // Starts "MipoSV3.scr <args>", or the program at `path` (a copy).
  explicit SaverProcess(const std::wstring& args, const std::wstring& path = SaverPath());
  ~SaverProcess();
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }
  // Waits for the exit (pumping this thread's messages); the exit code, or
  // STILL_ACTIVE when it did not end within ms.
  DWORD WaitExit(DWORD ms);
  bool Running() { return WaitExit(0) == STILL_ACTIVE; }
  // A visible top-level window of this process with the class and (when
  // given) the title; null when none appears within ms.
  HWND WaitTopWindow(const wchar_t* cls, const wchar_t* title, DWORD ms);
  // Any visible top-level window of this process with the class other than
  // `except`.
  HWND FindTopWindow(const wchar_t* cls, const wchar_t* title, HWND except = nullptr);
  // Whether the program has finished setting itself up within ms: its
  // windows exist before that at the size they are created with (zero), and
  // only set-up gives them their place. Set-up is over when the message
  // loop that owns `window` runs.
  bool WaitSetUp(HWND window, DWORD ms);
  // The saver's own window once set-up is over; null when it does not get
  // that far within ms. Read its geometry, state or pixels only after this.
  HWND WaitSaverWindow(DWORD ms);
  // Holds and releases the program's main thread, so that what it shows
  // stays still while the test looks.
  void Suspend() { SuspendThread(thread_); }
  void Resume() { ResumeThread(thread_); }

 private:
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD id_ = 0;
};


// The texts of a message box or dialog's static controls, joined.
std::wstring StaticTexts(HWND window);

// What a message box shows: caption, texts, owner, whether it has an icon
// and the pixels of the icon's place.
struct BoxLook {
  std::wstring caption, text;
  HWND owner = nullptr;
  bool hasIcon = false;
  std::vector<uint32_t> icon;
};
BoxLook LookAt(HWND box);
// How this system shows MessageBox(no owner, text, no caption, type): the
// default caption and the icon that the saver's boxes must match.
BoxLook ReferenceBox(UINT type);

// Expects the window to cover the screen area (0, 0, cx, cy).
void ExpectCoversTheScreen(HWND w, int cx, int cy);

// Screen pixels of rect as 0x00RRGGBB.
std::vector<uint32_t> CaptureScreen(const RECT& rect);

// A pattern of the saver's own archive, decoded: colours and opacity.
struct Sprite {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<uint32_t> rgb;
  std::vector<uint8_t> opaque;
};
Sprite LoadSprite(int number);

// Share of the sprite's opaque pixels that the screen shows in its colour
// when the sprite's hot spot is at (x, y), each sprite pixel shown as a
// scale x scale block.
double MatchShare(const Sprite& s, int x, int y, int scale = 1);
// Whether the screen shows the sprite there (MatchShare above `share`)
// within ms: the first frames follow set-up by a moment.
bool WaitShown(const Sprite& s, int x, int y, double share, DWORD ms, int scale = 1);
// The best MatchShare of the sprite with its top edge on row y, over every
// position that keeps it inside columns left to right (exclusive).
double BestShareAlongRow(const Sprite& s, int left, int right, int y, int scale = 1);

constexpr wchar_t kSaverClass[] = L"SimpleSSWindow";
constexpr wchar_t kSaverWindowTitle[] = L"Mipomipo Screen Saver3";
constexpr wchar_t kDialogClass[] = L"#32770";

// Power notices as Windows sends them to a window that registered for
// them: a power-setting change of `setting` to `value` (the setting block
// written into the saver's own memory), or, with no setting, the bare event.
// Wine sends none of them itself.
struct PowerNotice {
  WPARAM event;
  const GUID* setting;
  DWORD value;
};
extern const PowerNotice kDisplayOff, kDisplayOn, kDisplayDimmed, kMonitorOff, kMonitorOn, kSuspend,
    kResume;
class SaverProcess;
// Delivers the notice to the saver's window; true once it has handled it.
bool DeliverPowerNotice(const SaverProcess& saver, HWND window, const PowerNotice& n);
