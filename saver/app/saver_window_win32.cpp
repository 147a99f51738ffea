#include "app/saver_window.h"

#include <winnls32.h>

#include "app/saver_app.h"
#include "app/settings.h"
#include "dibra/dibra.h"
#include "music/midi_player.h"
#include "patterns/pattern_table.h"

#ifdef MIPO_FRAMELOG
// The measuring build records each frame's time (bench/present).
void FrameLogOnFrame(int frameRate);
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
      if (DibraScreenMode(d, DIBRA_SM_FULLSCREEN | DIBRA_SM_CLIPPER)) {
        FinishSetUp();
        return true;
      }
    }
  }
  // A window covering the screen in the current display mode. The preview
  // keeps its size; its parent clips the window.
  const int cx = GetSystemMetrics(SM_CXSCREEN);
  const int cy = GetSystemMetrics(SM_CYSCREEN);
  if (!mode_.preview()) {
    mode_.width = cx;
    mode_.height = cy;
  }
  DibraSize(d, mode_.width, mode_.height, PatColourTable(0), nullptr);
  DibraScreenMode(d, DIBRA_SM_CLIPPER);
  ResizeClient(cx, cy, true, true);
  FinishSetUp();
  return false;
}

void SaverWindow::FinishSetUp() {
  scene_.ResetScene(mode_.width, mode_.height, SaverSettings.Obj, mode_.preview());
  painter_.Invalidate();
  POINT p{};
  GetCursorPos(&p);
  moves_.Start(p.x, p.y);
  if (SaverSettings.Bgm != 0 && !mode_.preview()) BgmPlayer.Play();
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

void SaverWindow::OnPaint(HDC dc) { DibraPresent(SaverDibra.Get(), dc, 0, 0); }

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
  scene_.Update(d->width, d->height);
  // One lock for the whole frame: what the last frame drew is cleared, then
  // every pattern goes into the view; only what changed is presented.
  SurfaceView view;
  if (!DibraBeginDraw(&view, d)) {
    painter_.Invalidate();
    DibraPresent(d, dc, 0, 0);
    return 1;
  }
  painter_.Paint(view, scene_);
  DibraEndDraw(d);
  if (painter_.Whole())
    DibraPresent(d, dc, 0, 0);
  else
    DibraPresentRects(d, dc, 0, 0, painter_.Rects(), painter_.RectCount());
  return 1;
}

int SaverWindow::OnActivateApp(int active) {
  if (active) painter_.Invalidate();
  return SSFrameWindow::OnActivateApp(active);
}
