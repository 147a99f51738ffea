#include "app/saver_window.h"

#include <winnls32.h>

#include "app/saver_app.h"
#include "app/settings.h"
#include "dibra/dibra.h"
#include "music/midi_player.h"
#include "patterns/pat_draw.h"

#ifdef MIPO_FRAMELOG
// The measuring build records each frame's time (bench/present).
void FrameLogOnFrame(int frameRate);
#endif

SaverWindow::SaverWindow(DWORD exStyle, DWORD style, HWND parent)
    : SSFrameWindow(exStyle, kSaverTitle, kSaverClassName, style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                    parent, nullptr, nullptr) {
  DIBRA* d = SaverDibra.Get();
  DibraInitEx(d, window);
  if (!IsCreated()) return;
  WINNLSEnableIME(nullptr, FALSE);
  DibraSize(d, ScreenWidth, ScreenHeight, 0, &palette);
  DibraClear(d, 0);
}

bool SaverWindow::SetUpSaver(bool fullScreen) {
  DIBRA* d = SaverDibra.Get();
  if (fullScreen) {
    FullScreenSceneSize(SaverSettings.Size, &ScreenWidth, &ScreenHeight);
    d->zoom = 1;
    DibraSize(d, ScreenWidth, ScreenHeight, 0, nullptr);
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
  if (!SaverPreview) {
    ScreenWidth = cx;
    ScreenHeight = cy;
  }
  DibraSize(d, ScreenWidth, ScreenHeight, 0, nullptr);
  DibraScreenMode(d, DIBRA_SM_CLIPPER);
  ResizeClient(cx, cy, true, true);
  FinishSetUp();
  return false;
}

void SaverWindow::FinishSetUp() {
  scene_.ResetScene(ScreenWidth, ScreenHeight, SaverSettings.Obj, SaverPreview != 0);
  POINT p{};
  GetCursorPos(&p);
  moves_.Start(p.x, p.y);
  if (SaverSettings.Bgm != 0 && !SaverPreview) BgmPlayer.Play();
}

void SaverWindow::EndSaver() {
  if (SaverPreview) return;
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
  DibraClear(d, 0);
  scene_.Draw(d->width, [d](int pattern, int x, int y) {
    DrawRequest request{};
    request.pattern = static_cast<uint32_t>(pattern);
    request.x = x;
    request.y = y;
    PatDraw(d, request);
  });
  DibraPresent(d, dc, 0, 0);
  return 1;
}
