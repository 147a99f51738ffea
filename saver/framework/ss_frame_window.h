// The frame window: a window object that calls OnFrame once per frame
// period, either from the message pump's idle list (idle mode) or from a
// Win32 timer (timer mode), keeps the schedule on the multimedia clock,
// counts frames per second, stops drawing while asleep or paused, and shows
// those states in its title and cursor.
#pragma once

#include <windows.h>

#include <cstdint>

#include "framework/frame_title.h"
#include "framework/ss_window.h"
#include "scene/frame_pacer.h"

// The identifier of the frame timer of timer mode.
constexpr UINT_PTR kFrameTimerId = 0x5353;

class SSFrameWindow : public SSWindow {
 public:
  // Creates the window with an empty name, then starts running: the title
  // (kept by pointer, so it must outlive the window) is shown and the
  // running cursor set.
  SSFrameWindow(DWORD exStyle, LPCWSTR title, LPCWSTR className, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU menu, void* param);
  ~SSFrameWindow();

  // Frames every `period` ms: from the idle list when timerInterval is 0
  // and there is room, else from a timer of max(timerInterval, period) ms.
  // Returns whether frames now run.
  int StartFrames(UINT period, UINT timerInterval, int runWhileInactive);
  void StopFrames();
  // which == 0 sets the sleep flag, any other value the pause flag.
  void SetState(int value, int which);
  int StateCode() const { return sleep + 2 * pause; }
  int FrameRate() const { return pacer.frameRate; }
  const FramePacer& Pacer() const { return pacer; }
  bool Minimised() const { return minimised != 0; }

  // The idle callback (context: the frame window) and the timer procedure.
  static void IdleFrame(void* context);
  static void CALLBACK TimerFrame(HWND window, UINT message, UINT_PTR id, DWORD time);

  void OnDestroy() override;
  int OnActivateApp(int active) override;
  void OnEnable(int enabled) override;
  LRESULT OnSize() override;
  void OnSysRestore() override;
  void OnMenuModeEnter() override;
  void OnMenuClosed() override;
  void OnSetCursor() override;
  void OnExitSizeMove() override;

  // Added after WindowProc, in this order.
  virtual void UpdateTitle();
  // Nothing overrides it here: the hook for frame windows that react to
  // sleeping and pausing.
  virtual void OnStateChanged(int oldState);
  virtual int OnFrame(HDC dc, int skipped);

 protected:
  int32_t sleep = 0;  // inactive, disabled, minimised or in menu mode
  int32_t pause = 1;  // 1 only while being built
  FramePacer pacer;
  int32_t minimised = 0;
  HCURSOR arrowCursor;
  HCURSOR runningCursor;
  LPCWSTR title;

 private:
  void SetCursorFor(bool arrow);
  friend struct FrameHostWin32;
};
