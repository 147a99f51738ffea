#include <windows.h>
#include <mmsystem.h>

#include "framework/frame_dibra.h"
#include "framework/ss_app.h"
#include "framework/ss_frame_window.h"

namespace {

struct FrameDC {
  HWND window;  // the window the context came from, released to it again
  HDC dc;
};

}  // namespace

// The platform under the frame schedule.
struct FrameHostWin32 {
  SSFrameWindow& w;

  uint32_t Now() { return timeGetTime(); }
  void Flush() { GdiFlush(); }
  void Sleep(uint32_t ms) { SleepEx(ms, TRUE); }
  // Win32s on Windows 3.x cannot sleep for a few milliseconds.
  bool BusyWait() {
    DWORD v = GetVersion();
    return (v & 0x80000000u) && (v & 0xFF) < 4;
  }
  int StateCode() { return w.StateCode(); }
  bool InSizeMove() { return w.inSizeMove != 0; }
  bool HasApp() { return SSApp::Current() != nullptr; }
  int AddIdle() { return SSApp::Current()->AddIdle(&SSFrameWindow::IdleFrame, &w); }
  void RemoveIdle() { SSApp::Current()->RemoveIdle(&SSFrameWindow::IdleFrame, &w); }
  uint32_t SetFrameTimer(uint32_t ms) {
    return w.SetTimer(kFrameTimerId, ms, &SSFrameWindow::TimerFrame) ? kFrameTimerId : 0;
  }
  void KillFrameTimer(uint32_t id) { w.KillTimer(id); }
  FrameDC BeginFrame() {
    FrameDC f{w.window, ::GetDC(w.window)};
    if (w.palette && !FrameDibraFullScreenActive()) {
      SelectPalette(f.dc, w.palette, FALSE);
      RealizePalette(f.dc);
    }
    return f;
  }
  void EndFrame(FrameDC f) { ::ReleaseDC(f.window, f.dc); }
  int OnFrame(FrameDC f, int skipped) { return w.OnFrame(f.dc, skipped); }
};

SSFrameWindow::SSFrameWindow(DWORD exStyle, LPCWSTR titleText, LPCWSTR className, DWORD style,
                             int x, int y, int width, int height, HWND parent, HMENU menu,
                             void* param)
    : SSWindow(exStyle, className, L"", style, x, y, width, height, parent, menu, param),
      arrowCursor(SSArrowCursor),
      runningCursor(SSRunningCursor),
      title(titleText) {
  if (IsCreated()) SetState(0, 1);
}

SSFrameWindow::~SSFrameWindow() { StopFrames(); }

int SSFrameWindow::StartFrames(UINT period, UINT timerInterval, int runWhileInactive) {
  FrameHostWin32 host{*this};
  return pacer.Start(host, period, timerInterval, runWhileInactive);
}

void SSFrameWindow::StopFrames() {
  FrameHostWin32 host{*this};
  pacer.Stop(host);
}

void SSFrameWindow::IdleFrame(void* context) {
  SSFrameWindow* w = static_cast<SSFrameWindow*>(context);
  if (!w->IsCreated()) return;
  FrameHostWin32 host{*w};
  w->pacer.Idle(host);
}

void CALLBACK SSFrameWindow::TimerFrame(HWND window, UINT, UINT_PTR, DWORD) {
  SSFrameWindow* w = static_cast<SSFrameWindow*>(FromHandle(window));
  if (!w) return;
  FrameHostWin32 host{*w};
  w->pacer.Tick(host);
}

void SSFrameWindow::SetCursorFor(bool arrow) {
  HCURSOR cursor = arrow ? arrowCursor : runningCursor;
  if (::SetCursor(cursor) != cursor) OnCursorChanged();
}

void SSFrameWindow::SetState(int value, int which) {
  int newSleep = which == 0 ? value : sleep;
  int newPause = which == 0 ? pause : value;
  if (newSleep == sleep && newPause == pause) return;
  int old = StateCode();
  sleep = newSleep;
  pause = newPause;
  pacer.RestartRate(timeGetTime());
  UpdateTitle();
  SetCursorFor(sleep || pause);
  OnStateChanged(old);
}

void SSFrameWindow::UpdateTitle() {
  wchar_t text[256];
  FormatFrameTitle(text, 256, title, sleep, pause);
  SetTitle(text);
}

void SSFrameWindow::OnStateChanged(int) {}

int SSFrameWindow::OnFrame(HDC, int) { return 1; }

void SSFrameWindow::OnDestroy() {
  if (SSApp* app = SSApp::Current()) app->RemoveIdle(&IdleFrame, this);
}

int SSFrameWindow::OnActivateApp(int active) {
  if (!minimised || !active) SetState(!active, 0);
  return FrameDibraActivate(active);
}

void SSFrameWindow::OnEnable(int enabled) {
  if (!minimised || !enabled) SetState(!enabled, 0);
}

LRESULT SSFrameWindow::OnSize() {
  if (wParam == SIZE_MINIMIZED) {
    minimised = 1;
    SetState(1, 0);
  } else if (minimised) {
    inSizeMove = 0;
    minimised = 0;
    SetState(0, 0);
  }
  return SSWindow::OnSize();
}

void SSFrameWindow::OnSysRestore() {
  if (minimised) {
    inSizeMove = 0;
    minimised = 0;
  }
}

void SSFrameWindow::OnMenuModeEnter() { SetState(1, 0); }

void SSFrameWindow::OnMenuClosed() {
  if (!minimised) SetState(0, 0);
}

void SSFrameWindow::OnSetCursor() {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  SetCursorFor(StateCode() != 0 || p.y < 0);
}

void SSFrameWindow::OnExitSizeMove() { pacer.ExitSizeMove(timeGetTime()); }
