// The saver's one window: covers every monitor (or sits in the preview
// area), holds a scene for each monitor, sets up the display, and ends the
// saver on input.
#pragma once

#include <windows.h>

#include <memory>

#include "app/saver_rules.h"
#include "framework/ss_frame_window.h"
#include "scene/display_frame.h"
#include "scene/mouse_move_rule.h"

constexpr wchar_t kSaverTitle[] = L"Mipomipo Screen Saver3";

class SaverWindow : public SSFrameWindow {
 public:
  // The mode (saver or preview, and the start-up scene size) is the
  // window's own from here on; set-up may change the scene size.
  SaverWindow(const SaverMode& mode, DWORD exStyle, DWORD style, HWND parent);

  // Chooses the scene sizes, enters full screen when asked and possible
  // (the other monitors go black), or covers every monitor; resets the
  // scenes, records the cursor and starts the music. True when the
  // full-screen mode was entered.
  bool SetUpSaver(bool fullScreen);
  // Stops the music, turns the input method editor back on and destroys
  // the window (saver mode only).
  void EndSaver();

  // The 25 ms timer of the preview on Windows NT: one frame per tick.
  static void CALLBACK PreviewTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

  void OnPaint(HDC dc) override;
  void OnKeyDown(WPARAM key, LPARAM keyData) override;
  void OnLButtonDown(UINT keys, WORD x, WORD y) override;
  void OnMButtonDown(UINT keys, WORD x, WORD y) override;
  void OnRButtonDown(UINT keys, WORD x, WORD y) override;
  void OnMouseMove(UINT keys, WORD x, WORD y) override;
  int OnFrame(HDC dc, int skipped) override;
  // Coming back, the screen (and in full screen the buffer's surface) may
  // have lost the picture: the next frame draws and presents all of it.
  int OnActivateApp(int active) override;

  // Display and power notices and monitor changes, before the frame
  // window's own handling.
  LRESULT WindowProc() override;

  const SaverMode& Mode() const { return mode_; }

 private:
  void FinishSetUp(const DisplayLayout& layout);
  // The display went off or the system suspends (resting), or the display
  // is back: while resting no frame runs and no timer wakes the saver, and
  // the music is stopped with its device closed; back, the scene goes on
  // where it stood and the song starts again from its beginning.
  void Rest(bool resting);
  // The monitors may have changed: takes the system's layout now when it
  // differs from the one shown.
  void FollowDisplays();
  // In full screen: covers the monitors but the primary black again when
  // they differ from the ones covered (a monitor added while the saver
  // runs would show the desktop).
  void CoverOtherMonitorsAgain();
  void OnPowerNotice(WPARAM event, const POWERBROADCAST_SETTING* setting);
  // Presents what changed in the last frame, or everything.
  void Present(HDC dc, bool everything);

  SaverMode mode_;
  MouseMoveRule moves_;
  std::unique_ptr<DisplayFrame> frame_;
  bool fullScreen_ = false;
  HWND cover_ = nullptr;       // the black window over the other monitors
  DisplayLayout covered_;      // the monitors as they were when covered
  bool displayOff_ = false;
  bool suspended_ = false;
  bool resting_ = false;
  HPOWERNOTIFY displayNotices_[2] = {};
};
