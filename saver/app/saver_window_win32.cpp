#include "app/saver_window.h"

#include <winnls32.h>

#include "app/saver_app.h"
#include "app/screen_cover_win32.h"
#include "app/settings.h"
#include "dibra/dibra.h"
#include "music/midi_player.h"
#include "patterns/pattern_table.h"

namespace {

// The console display's state (Windows 8 and later: 0 off, 1 on, 2 dimmed)
// and the older monitor power notice (Windows 7: 0 off, 1 on), spelled out
// here rather than taken from a GUID library.
constexpr GUID kConsoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

#ifndef WM_DPICHANGED
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

}  // namespace

#ifdef MIPO_FRAMELOG
// The measuring build records each frame's time and, when asked, what it
// drew (bench/present).
void FrameLogOnFrame(int frameRate);
void FrameLogDrawn(const SurfaceView& view);
#endif

SaverWindow::SaverWindow(const SaverMode& mode, DWORD exStyle, DWORD style, HWND parent)
    : SSFrameWindow(exStyle, kSaverTitle, kSaverClassName, style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                    parent, nullptr, nullptr),
      mode_(mode) {
  DIBRA* d = SaverDibra.Get();
  DibraInitEx(d, window);
  if (!IsCreated()) return;
  WINNLSEnableIME(nullptr, FALSE);
  // The palette comes from the colour table stored with pattern 0.
  DibraSize(d, mode_.width, mode_.height, PatColourTable(0), &palette);
  DibraClear(d, 0);
  frame_ = std::make_unique<DisplayFrame>();
}

bool SaverWindow::SetUpSaver(bool fullScreen) {
  DIBRA* d = SaverDibra.Get();
  if (fullScreen) {
    FullScreenSceneSize(SaverSettings.Size, &mode_.width, &mode_.height);
    d->zoom = 1;
    DibraSize(d, mode_.width, mode_.height, PatColourTable(0), nullptr);
    if (DibraScreenMode(d, DIBRA_SM_QUERY | DIBRA_SM_FULLSCREEN)) {
      // No caption or border in full screen; it stays off if entering fails.
      SetStyle(GetStyle() & kCaptionBitsMask);
      // The mode change itself sends the display notices: they are ours.
      fullScreen_ = true;
      if (DibraScreenMode(d, DIBRA_SM_FULLSCREEN | DIBRA_SM_CLIPPER)) {
        // The mode changed on the primary alone; the others go black.
        GatherDisplays(&covered_);
        cover_ = CoverOtherMonitors(window);
        DisplayLayout one;
        PlanOneScreen(mode_.width, mode_.height, &one);
        FinishSetUp(one);
        return true;
      }
      fullScreen_ = false;
    }
  }
  if (mode_.preview()) {
    // The preview keeps its size; its parent clips the window.
    DibraSize(d, mode_.width, mode_.height, PatColourTable(0), nullptr);
    DibraScreenMode(d, DIBRA_SM_CLIPPER);
    ResizeClient(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), true, true);
    DisplayLayout one;
    PlanOneScreen(mode_.width, mode_.height, &one);
    FinishSetUp(one);
    return false;
  }
  // A window covering every monitor in the current display mode: the back
  // buffer has the virtual screen's size, each monitor its scene in it.
  if (mode_.displays.count == 0) GatherDisplays(&mode_.displays);
  const ScreenRect& v = mode_.displays.virtualScreen;
  mode_.width = v.Width();
  mode_.height = v.Height();
  DibraSize(d, mode_.width, mode_.height, PatColourTable(0), nullptr);
  DibraScreenMode(d, DIBRA_SM_CLIPPER);
  MoveWindow(window, v.left, v.top, v.Width(), v.Height(), TRUE);
  FinishSetUp(mode_.displays);
  return false;
}

void SaverWindow::CoverOtherMonitorsAgain() {
  DisplayLayout now;
  GatherDisplays(&now);
  if (now.count == 0 || SameLayout(now, covered_)) return;
  covered_ = now;
  // The new cover first, so that the desktop never shows in between.
  HWND old = cover_;
  cover_ = CoverOtherMonitors(window);
  if (old != nullptr) DestroyWindow(old);
}

void SaverWindow::FollowDisplays() {
  if (mode_.preview() || !IsCreated()) return;
  // The full-screen saver owns the display mode (its own mode change comes
  // here too) and shows its scene on the primary alone; the preview keeps
  // its parent's area.
  if (fullScreen_) {
    CoverOtherMonitorsAgain();
    return;
  }
  DisplayLayout now;
  GatherDisplays(&now);
  if (now.count == 0 || SameLayout(now, mode_.displays)) return;
  mode_.displays = now;
  const ScreenRect& v = now.virtualScreen;
  mode_.width = v.Width();
  mode_.height = v.Height();
  DibraSize(SaverDibra.Get(), mode_.width, mode_.height, PatColourTable(0), nullptr);
  DibraClear(SaverDibra.Get(), 0);
  frame_->Relayout(now, SaverSettings.Obj, false);
  MoveWindow(window, v.left, v.top, v.Width(), v.Height(), TRUE);
  // The system may have moved the cursor onto what is left of the desktop:
  // that is not the user's move.
  POINT p{};
  GetCursorPos(&p);
  moves_.Start(p.x, p.y);
  Invalidate(nullptr, FALSE);
}

void SaverWindow::Rest(bool resting) {
  if (resting == resting_) return;
  resting_ = resting;
  if (resting) {
    StopFrames();
    if (SaverSettings.Bgm != 0) BgmPlayer.Stop();
    return;
  }
  frame_->Invalidate();
  StartFrames(kFramePeriodMs, 0, 0);
  if (SaverSettings.Bgm != 0) BgmPlayer.Play();
}

void SaverWindow::OnPowerNotice(WPARAM event, const POWERBROADCAST_SETTING* setting) {
  switch (event) {
    case PBT_APMSUSPEND:
      suspended_ = true;
      break;
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMEAUTOMATIC:
      suspended_ = false;
      break;
    case PBT_POWERSETTINGCHANGE:
      if (setting == nullptr || setting->DataLength < sizeof(DWORD)) return;
      if (!IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) &&
          !IsEqualGUID(setting->PowerSetting, kMonitorPowerOn))
        return;
      // Dimmed counts as on: the picture is still seen.
      displayOff_ = *reinterpret_cast<const DWORD*>(setting->Data) == 0;
      break;
    default:
      return;
  }
  Rest(displayOff_ || suspended_);
}

LRESULT SaverWindow::WindowProc() {
  switch (message) {
    case WM_POWERBROADCAST:
      if (!mode_.preview())
        OnPowerNotice(wParam, reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
      return TRUE;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
    case WM_DPICHANGED: {
      const LRESULT result = SSFrameWindow::WindowProc();
      FollowDisplays();
      return result;
    }
    case WM_DESTROY:
      for (HPOWERNOTIFY& n : displayNotices_) {
        if (n != nullptr) UnregisterPowerSettingNotification(n);
        n = nullptr;
      }
      break;
    default:
      break;
  }
  return SSFrameWindow::WindowProc();
}

void SaverWindow::FinishSetUp(const DisplayLayout& layout) {
  frame_->Reset(layout, SaverSettings.Obj, mode_.preview());
  POINT p{};
  GetCursorPos(&p);
  moves_.Start(p.x, p.y);
  if (mode_.preview()) return;
  // Told when the display goes off and on again; the suspend notices come
  // to every top-level window anyway.
  displayNotices_[0] = RegisterPowerSettingNotification(window, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
  displayNotices_[1] = RegisterPowerSettingNotification(window, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (SaverSettings.Bgm != 0) BgmPlayer.Play();
}

void SaverWindow::EndSaver() {
  if (mode_.preview()) return;
  if (SaverSettings.Bgm != 0) BgmPlayer.Stop();
  WINNLSEnableIME(nullptr, TRUE);
  Destroy();
}

void CALLBACK SaverWindow::PreviewTimer(HWND window, UINT, UINT_PTR, DWORD) {
  auto* self = static_cast<SaverWindow*>(FromHandle(window));
  if (self == nullptr) return;
  HDC dc = ::GetDC(window);
  if (self->palette && !DibraFullScreenActive) {
    SelectPalette(dc, self->palette, FALSE);
    RealizePalette(dc);
  }
  self->OnFrame(dc, 0);
  ::ReleaseDC(window, dc);
}

void SaverWindow::Present(HDC dc, bool everything) {
  DIBRA* d = SaverDibra.Get();
  // Each monitor's changes go to the screen on their own: pushed together,
  // they would travel as one box from one monitor to the other.
  bool pending = false;  // an earlier monitor's changes wait to be pushed
  auto present = [d, dc, &pending](const SurfaceRect* rects, int count, int x, int y, int scale) {
    if (pending) DibraPushPresented();
    DibraPresentScaled(d, dc, x, y, scale, rects, count);
    pending = true;
  };
  if (everything)
    frame_->PresentAll(present);
  else
    frame_->PresentChanges(present);
}

void SaverWindow::OnPaint(HDC dc) { Present(dc, true); }

void SaverWindow::OnKeyDown(WPARAM, LPARAM) { EndSaver(); }
void SaverWindow::OnLButtonDown(UINT, WORD, WORD) { EndSaver(); }
void SaverWindow::OnMButtonDown(UINT, WORD, WORD) { EndSaver(); }
void SaverWindow::OnRButtonDown(UINT, WORD, WORD) { EndSaver(); }

void SaverWindow::OnMouseMove(UINT, WORD, WORD) {
  POINT p{};
  GetCursorPos(&p);
  if (moves_.Moved(p.x, p.y)) EndSaver();
}

int SaverWindow::OnFrame(HDC dc, int) {
#ifdef MIPO_FRAMELOG
  FrameLogOnFrame(FrameRate());
#endif
  DIBRA* d = SaverDibra.Get();
  frame_->Update();
  // One lock for the whole frame: each scene clears what it drew last and
  // draws into its part of the buffer; only what changed is presented.
  SurfaceView view;
  if (!DibraBeginDraw(&view, d)) {
    frame_->Invalidate();
    Present(dc, true);
    return 1;
  }
  frame_->Paint(view);
#ifdef MIPO_FRAMELOG
  FrameLogDrawn(view);
#endif
  DibraEndDraw(d);
  Present(dc, false);
  return 1;
}

int SaverWindow::OnActivateApp(int active) {
  if (active) frame_->Invalidate();
  return SSFrameWindow::OnActivateApp(active);
}
