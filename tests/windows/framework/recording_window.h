// A frame window that writes each virtual call, with its arguments, into a
// log, then does what the frame window does; and the log itself, into which
// the dispatcher's default processing and the framework's calls into the
// graphics library are written too.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/ss_app.h"
#include "framework/ss_frame_window.h"

namespace calls {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline void Note(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Log().push_back(text);
}

// Hex of a handle or pointer, as the log writes it.
inline unsigned long long Hex(const void* p) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

inline size_t Count(const std::string& entry) {
  size_t n = 0;
  for (const std::string& e : Log()) n += e == entry;
  return n;
}

// When false, default processing is only written down, not done.
inline bool& ForwardDefault() {
  static bool forward = true;
  return forward;
}

inline LRESULT WINAPI RecordingDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Note("Def(%04x,%llx,%llx)", message, static_cast<unsigned long long>(wParam),
       static_cast<unsigned long long>(lParam));
  return ForwardDefault() ? DefWindowProcW(window, message, wParam, lParam) : 0;
}

}  // namespace calls

// What the graphics library double answers (dibra_double.cpp).
extern int fakeFullScreenActive;
extern HWND fakeFullScreenWindow;

class RecordingWindow : public SSFrameWindow {
 public:
  explicit RecordingWindow(const wchar_t* titleText = L"Recorder", HWND parent = nullptr,
                           DWORD style = WS_OVERLAPPEDWINDOW)
      : SSFrameWindow(0, titleText, kSaverClassName, style, 20, 20, 240, 180, parent, nullptr,
                      nullptr) {}

  void SetPalette(HPALETTE p) { palette = p; }
  int InSizeMove() const { return inSizeMove; }

  // Frames: counted and timed, not logged.
  static constexpr int kMaxFrames = 1000;
  int frames = 0;
  DWORD frameTimes[kMaxFrames] = {};
  int lastSkipped = 0;
  HGDIOBJ frameDcPalette = nullptr;
  int frameResult = 1;
  bool destroyInFrame = false;
  bool stopInFrame = false;

  using N = unsigned;
  void OnDestroy() override { calls::Note("OnDestroy"); SSFrameWindow::OnDestroy(); }
  LRESULT OnCommand(WORD code, WORD id, HWND control) override {
    calls::Note("OnCommand(%u,%#x,%llx)", N{code}, N{id}, calls::Hex(control));
    return SSFrameWindow::OnCommand(code, id, control);
  }
  int OnActivateApp(int active) override {
    calls::Note("OnActivateApp(%d)", active);
    return SSFrameWindow::OnActivateApp(active);
  }
  void OnEnable(int enabled) override { calls::Note("OnEnable(%d)", enabled); SSFrameWindow::OnEnable(enabled); }
  void OnPaint(HDC dc) override {
    calls::Note("OnPaint(%s)", GetCurrentObject(dc, OBJ_PAL) == palette && palette ? "palette" : "no palette");
  }
  LRESULT OnSize() override { calls::Note("OnSize"); return SSFrameWindow::OnSize(); }
  LRESULT OnWindowPosChanging(WINDOWPOS* pos) override {
    calls::Note("OnWindowPosChanging(%llx)", calls::Hex(pos));
    return SSFrameWindow::OnWindowPosChanging(pos);
  }
  void OnMaximized() override { calls::Note("OnMaximized"); }
  void OnMinimized() override { calls::Note("OnMinimized"); }
  void OnRestored() override { calls::Note("OnRestored"); }
  void OnSysRestore() override { calls::Note("OnSysRestore"); SSFrameWindow::OnSysRestore(); }
  void OnGetMinMaxInfo(MINMAXINFO* info) override { calls::Note("OnGetMinMaxInfo(%llx)", calls::Hex(info)); }
  void OnKeyDown(WPARAM key, LPARAM data) override {
    calls::Note("OnKeyDown(%#llx,%#llx)", (unsigned long long)key, (unsigned long long)data);
  }
  void OnKeyUp(WPARAM key, LPARAM data) override {
    calls::Note("OnKeyUp(%#llx,%#llx)", (unsigned long long)key, (unsigned long long)data);
    SSFrameWindow::OnKeyUp(key, data);
  }
  void OnMenuModeEnter() override { calls::Note("OnMenuModeEnter"); SSFrameWindow::OnMenuModeEnter(); }
  void OnMenuClosed() override { calls::Note("OnMenuClosed"); SSFrameWindow::OnMenuClosed(); }
  void OnSetCursor() override { calls::Note("OnSetCursor"); SSFrameWindow::OnSetCursor(); }
  void OnCursorChanged() override { calls::Note("OnCursorChanged"); }
  void OnLButtonDown(UINT k, WORD x, WORD y) override { calls::Note("OnLButtonDown(%u,%u,%u)", k, N{x}, N{y}); }
  void OnLButtonUp(UINT k, WORD x, WORD y) override { calls::Note("OnLButtonUp(%u,%u,%u)", k, N{x}, N{y}); }
  void OnMButtonDown(UINT k, WORD x, WORD y) override { calls::Note("OnMButtonDown(%u,%u,%u)", k, N{x}, N{y}); }
  void OnMButtonUp(UINT k, WORD x, WORD y) override { calls::Note("OnMButtonUp(%u,%u,%u)", k, N{x}, N{y}); }
  void OnRButtonDown(UINT k, WORD x, WORD y) override { calls::Note("OnRButtonDown(%u,%u,%u)", k, N{x}, N{y}); }
  void OnRButtonUp(UINT k, WORD x, WORD y) override { calls::Note("OnRButtonUp(%u,%u,%u)", k, N{x}, N{y}); }
  void OnMouseMove(UINT k, WORD x, WORD y) override { calls::Note("OnMouseMove(%u,%u,%u)", k, N{x}, N{y}); }
  void OnEnterSizeMove() override { calls::Note("OnEnterSizeMove"); }
  void OnExitSizeMove() override { calls::Note("OnExitSizeMove"); SSFrameWindow::OnExitSizeMove(); }
  LRESULT OnMciAborted(WORD d) override { calls::Note("OnMciAborted(%u)", N{d}); return 0x100 + d; }
  LRESULT OnMciSuccessful(WORD d) override { calls::Note("OnMciSuccessful(%u)", N{d}); return 0x100 + d; }
  LRESULT OnMciSuperseded(WORD d) override { calls::Note("OnMciSuperseded(%u)", N{d}); return 0x100 + d; }
  LRESULT OnMciFailure(WORD d) override { calls::Note("OnMciFailure(%u)", N{d}); return 0x100 + d; }
  void UpdateTitle() override { calls::Note("UpdateTitle"); SSFrameWindow::UpdateTitle(); }
  void OnStateChanged(int old) override { calls::Note("OnStateChanged(%d)", old); }
  int OnFrame(HDC dc, int skipped) override {
    if (frames < kMaxFrames) frameTimes[frames] = timeGetTime();
    ++frames;
    lastSkipped = skipped;
    frameDcPalette = GetCurrentObject(dc, OBJ_PAL);
    if (stopInFrame) StopFrames();
    if (destroyInFrame) Destroy();
    return frameResult;
  }
};

// Runs every message now queued for this thread.
inline void PumpPending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Pumps messages (timers included) for ms milliseconds.
inline void PumpFor(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  MSG m;
  while (static_cast<int>(end - GetTickCount()) > 0) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }
}

// Wine's clipboard manager opens the clipboard after changes to keep the X
// selection in step, at times for seconds: wait (up to 15 s) until nobody
// holds it.
inline bool ClipboardFree() {
  for (int i = 0; i < 1500 && GetOpenClipboardWindow(); ++i) Sleep(10);
  return GetOpenClipboardWindow() == nullptr;
}

// The log without the default processing entries.
inline std::vector<std::string> Operations() {
  std::vector<std::string> ops;
  for (const std::string& e : calls::Log())
    if (e.compare(0, 4, "Def(") != 0) ops.push_back(e);
  return ops;
}

// The saver's class, registered once for the test program; the result of
// the first registration.
inline bool SaverClassRegistered() {
  static bool first = RegisterSaverClass(nullptr);
  return first;
}

// Every test starts with the recording default, an empty log, an empty
// queue and no full-screen instance.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SaverClassRegistered());
    SSDefaultProcessing = calls::RecordingDefault;
    calls::ForwardDefault() = true;
    fakeFullScreenActive = 0;
    fakeFullScreenWindow = nullptr;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    calls::Log().clear();
  }
  void TearDown() override {
    calls::ForwardDefault() = true;
    SSDefaultProcessing = DefWindowProcW;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};
