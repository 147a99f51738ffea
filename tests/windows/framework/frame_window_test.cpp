#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "recording_window.h"

namespace {

std::wstring Title(HWND w) {
  wchar_t text[512] = {};
  GetWindowTextW(w, text, 512);
  return text;
}

class FrameWindowTest : public FrameworkTest {
 protected:
  HINSTANCE module = GetModuleHandleW(nullptr);
};

TEST_F(FrameWindowTest, StartsRunningWithItsBaseTitle) {
  RecordingWindow w(L"みぽみぽ Title");
  EXPECT_EQ(w.StateCode(), 0);
  EXPECT_EQ(Title(w.Window()), L"みぽみぽ Title");
}

TEST_F(FrameWindowTest, TheTitleShowsSleepAfterDeactivationAndPauseAboveIt) {
  RecordingWindow w(L"Base");
  SendMessageW(w.Window(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(w.StateCode(), 1);
  EXPECT_EQ(Title(w.Window()), L"Base (Sleep)");
  EXPECT_EQ(Operations(), (std::vector<std::string>{"OnActivateApp(0)", "UpdateTitle", "OnCursorChanged",
                                                   "OnStateChanged(0)", "DibraActivate(0)"}));
  w.SetState(1, 1);
  EXPECT_EQ(w.StateCode(), 3);
  EXPECT_EQ(Title(w.Window()), L"Base (Pause)");
  w.SetState(0, 1);
  SendMessageW(w.Window(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(w.StateCode(), 0);
  EXPECT_EQ(Title(w.Window()), L"Base");
  calls::Log().clear();
  w.SetState(0, 0);
  EXPECT_TRUE(calls::Log().empty()) << "no change, no notice";
}

TEST_F(FrameWindowTest, ALongTitleIsCutSoThatTheStateStillShows) {
  std::wstring base(300, L'x');
  RecordingWindow w(base.c_str());
  EXPECT_EQ(Title(w.Window()), base.substr(0, 255));
  w.SetState(1, 0);
  EXPECT_EQ(Title(w.Window()), base.substr(0, 255 - 8) + L" (Sleep)");

  // A cut never leaves half of a surrogate pair (U+1F431 at units 246, 247).
  std::wstring cat = std::wstring(246, L'x') + L"\U0001F431 and more";
  RecordingWindow c(cat.c_str());
  c.SetState(1, 0);
  EXPECT_EQ(Title(c.Window()), std::wstring(246, L'x') + L" (Sleep)");
  c.SetState(0, 0);
  EXPECT_EQ(Title(c.Window()), cat.substr(0, 255));
}

TEST_F(FrameWindowTest, SleepRules) {
  RecordingWindow w;
  HWND h = w.Window();
  struct Step {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int state;
  };
  const Step steps[] = {
      {"disabled", WM_ENABLE, FALSE, 0, 1},
      {"enabled", WM_ENABLE, TRUE, 0, 0},
      {"menu mode (no mouse message)", WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, 0), 1},
      {"menu closed", WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0, 0},
      {"cursor over the window", WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), 0},
      {"minimised", WM_SIZE, SIZE_MINIMIZED, 0, 1},
      {"activated while minimised", WM_ACTIVATEAPP, TRUE, 0, 1},
      {"enabled while minimised", WM_ENABLE, TRUE, 0, 1},
      {"menu closed while minimised", WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0, 1},
      {"restored", WM_SIZE, SIZE_RESTORED, 0, 0},
      {"deactivated", WM_ACTIVATEAPP, FALSE, 0, 1},
      {"activated", WM_ACTIVATEAPP, TRUE, 0, 0},
      {"caption deactivated", WM_NCACTIVATE, FALSE, 0, 1},
      {"caption activated", WM_NCACTIVATE, TRUE, 0, 0},
  };
  for (const Step& s : steps) {
    SendMessageW(h, s.message, s.wParam, s.lParam);
    EXPECT_EQ(w.StateCode(), s.state) << s.what;
  }
  EXPECT_FALSE(w.Minimised());
  // The restore system command reaches no operation: the window stays
  // minimised until its WM_SIZE.
  SendMessageW(h, WM_SIZE, SIZE_MINIMIZED, 0);
  calls::Log().clear();
  calls::ForwardDefault() = false;
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  calls::ForwardDefault() = true;
  EXPECT_EQ(calls::Count("OnSysRestore"), 0u);
  EXPECT_TRUE(w.Minimised());
}

TEST_F(FrameWindowTest, TheCursorIsTheArrowWhileAsleepAndTheRunningCursorWhileRunning) {
  HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  SSRunningCursor = cross;
  RecordingWindow w;
  SSRunningCursor = nullptr;
  EXPECT_EQ(GetCursor(), cross) << "set when the window started running";
  calls::Log().clear();
  w.SetState(1, 0);
  EXPECT_EQ(GetCursor(), SSArrowCursor);
  EXPECT_EQ(calls::Count("OnCursorChanged"), 1u);
  calls::Log().clear();
  w.SetState(1, 1);  // still not running: the arrow again, no change
  EXPECT_EQ(calls::Count("OnCursorChanged"), 0u);
  w.SetState(0, 1);
  w.SetState(0, 0);
  EXPECT_EQ(GetCursor(), cross);
}

TEST_F(FrameWindowTest, StartFramesWithAPeriodOfZeroAndAnIntervalStartsNothing) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w;
  EXPECT_EQ(w.StartFrames(0, 25, 0), 0);
  EXPECT_EQ(w.StartFrames(0, 25, 1), 0);
  EXPECT_TRUE(app.Idle().Empty());
  EXPECT_FALSE(w.KillTimer(kFrameTimerId)) << "no timer was made";
}

TEST_F(FrameWindowTest, IdleModeUsesTheIdleListAndNoTimer) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w;
  EXPECT_EQ(w.StartFrames(25, 0, 0), 1);
  ASSERT_EQ(app.Idle().Count(), 1);
  EXPECT_EQ(app.Idle().At(0).context, &w);
  EXPECT_EQ(w.Pacer().timerId, 0u);
  EXPECT_FALSE(w.KillTimer(kFrameTimerId));
  w.StopFrames();
  EXPECT_TRUE(app.Idle().Empty());
}

void Nothing(void*) {}

// With the idle list full, frames come from a timer; stopping them kills
// that timer, so no frame follows.
TEST_F(FrameWindowTest, AFullIdleListFallsBackToATimerThatStopFramesKills) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  int others[8];
  for (int& o : others) ASSERT_EQ(app.AddIdle(Nothing, &o), 1);
  EXPECT_EQ(app.AddIdle(Nothing, &app), 0);
  RecordingWindow w;
  EXPECT_EQ(w.StartFrames(25, 0, 0), 1);
  EXPECT_EQ(w.Pacer().timerInterval, 25u);
  EXPECT_NE(w.Pacer().timerId, 0u);
  EXPECT_GE(w.frames, 1) << "the first tick runs at once";
  PumpFor(300);
  EXPECT_GE(w.frames, 5);
  w.StopFrames();
  int stoppedAt = w.frames;
  PumpFor(150);
  EXPECT_EQ(w.frames, stoppedAt);

  // A larger interval is kept.
  EXPECT_EQ(w.StartFrames(25, 60, 0), 1);
  EXPECT_EQ(w.Pacer().timerInterval, 60u);
  w.StopFrames();
}

TEST_F(FrameWindowTest, NoFramesWhileAsleep) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w;
  w.StartFrames(25, 0, 0);
  SendMessageW(w.Window(), WM_ACTIVATEAPP, FALSE, 0);
  uint32_t due = w.Pacer().nextDue;
  for (int i = 0; i < 4; ++i) SSFrameWindow::IdleFrame(&w);
  EXPECT_EQ(w.frames, 0);
  EXPECT_EQ(w.Pacer().nextDue, due + 4 * 25);
  SendMessageW(w.Window(), WM_ACTIVATEAPP, TRUE, 0);
  SSFrameWindow::IdleFrame(&w);
  EXPECT_EQ(w.frames, 1);
}

TEST_F(FrameWindowTest, FramesGetTheWindowPaletteUnlessFullScreenIsHeld) {
  LOGPALETTE lp = {0x300, 1, {{10, 20, 30, 0}}};
  HPALETTE pal = CreatePalette(&lp);
  SSApp app(module, nullptr, L"", SW_SHOW);
  {
    RecordingWindow w;
    w.SetPalette(pal);
    w.StartFrames(1, 0, 0);
    SSFrameWindow::IdleFrame(&w);
    EXPECT_EQ(w.frameDcPalette, pal);
    fakeFullScreenActive = 1;
    Sleep(2);
    SSFrameWindow::IdleFrame(&w);
    EXPECT_EQ(w.frames, 2);
    EXPECT_NE(w.frameDcPalette, pal);
    w.SetPalette(nullptr);
  }
  DeleteObject(pal);
}

HWND windowToEnd;
void CALLBACK EndTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  DestroyWindow(windowToEnd);
}

// The frame rate of idle mode, measured over about two seconds of Run; the
// run ends when the main window is destroyed.
TEST_F(FrameWindowTest, IdleFramesArriveAtAboutFortyPerSecondAndDestroyingTheMainWindowEndsRun) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w(L"Rate");
  ASSERT_EQ(app.MainWindow(), &w);
  ASSERT_EQ(w.StartFrames(25, 0, 0), 1);
  windowToEnd = w.Window();
  SetTimer(nullptr, 0, 2200, EndTimer);
  int code = app.Run();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_FALSE(w.IsCreated());
  EXPECT_TRUE(app.Idle().Empty()) << "the destroyed window left the idle list";
  ASSERT_GE(w.frames, 2);
  ASSERT_LE(w.frames, RecordingWindow::kMaxFrames);
  // Over the frames drawn, from the first to the last.
  double seconds = (w.frameTimes[w.frames - 1] - w.frameTimes[0]) / 1000.0;
  double rate = (w.frames - 1) / seconds;
  std::vector<DWORD> gaps;
  for (int i = 1; i < w.frames; ++i) gaps.push_back(w.frameTimes[i] - w.frameTimes[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  std::printf("[ figure ] idle mode, period 25: %d frames in %.3f s = %.1f frames/s; "
              "FrameRate() = %d; gap median %lu ms, max %lu ms\n",
              w.frames, seconds, rate, w.FrameRate(), gaps[gaps.size() / 2], gaps.back());
  EXPECT_GT(rate, 20.0);
  EXPECT_LT(rate, 50.0);
  EXPECT_GT(w.FrameRate(), 20);
  EXPECT_LT(w.FrameRate(), 50);
}

TEST_F(FrameWindowTest, RunReturnsTheQuitCodeAndTellsTheMainWindowOfAPostedDeactivationAtOnce) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w(L"Main");
  RecordingWindow second(L"Second");
  ASSERT_EQ(app.MainWindow(), &w);
  PostMessageW(w.Window(), WM_ACTIVATEAPP, FALSE, 0);
  PostMessageW(w.Window(), WM_ACTIVATEAPP, TRUE, 0);
  PostMessageW(second.Window(), WM_ACTIVATEAPP, FALSE, 0);
  PostQuitMessage(7);
  EXPECT_EQ(app.Run(), 7);
  EXPECT_EQ(app.ExitCode(), 7);
  // Twice for the main window's deactivation (at once, then dispatched),
  // once for each of the others.
  EXPECT_EQ(calls::Count("OnActivateApp(0)"), 3u);
  EXPECT_EQ(calls::Count("OnActivateApp(1)"), 1u);
  EXPECT_TRUE(w.IsCreated()) << "a quit ends Run without touching the window";
}

TEST_F(FrameWindowTest, RunTranslatesAcceleratorsForTheMainWindow) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w;
  ACCEL accel = {FVIRTKEY, VK_F5, 0x77};
  HACCEL table = CreateAcceleratorTableW(&accel, 1);
  app.SetAccelerators(table);
  PostMessageW(w.Window(), WM_KEYDOWN, VK_F5, 0x003F0001);
  PostMessageW(w.Window(), WM_KEYDOWN, VK_F6, 0x00400001);
  PostQuitMessage(0);
  calls::ForwardDefault() = false;
  EXPECT_EQ(app.Run(), 0);
  calls::ForwardDefault() = true;
  EXPECT_EQ(calls::Count("OnCommand(1,0x77,0)"), 1u);
  EXPECT_EQ(calls::Count("OnKeyDown(0x74,0x3f0001)"), 0u) << "F5 became the command";
  EXPECT_EQ(calls::Count("OnKeyDown(0x75,0x400001)"), 1u);
  DestroyAcceleratorTable(table);
}

// A frame that destroys its window (the saver ends from inside a frame):
// the frame is finished and released, and the pump carries on to WM_QUIT.
TEST_F(FrameWindowTest, AFrameMayDestroyTheMainWindow) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  RecordingWindow w;
  w.destroyInFrame = true;
  w.StartFrames(25, 0, 0);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(w.frames, 1);
  EXPECT_FALSE(w.IsCreated());
}

TEST_F(FrameWindowTest, TheFirstWindowCreatedIsTheMainWindowAndStaysSo) {
  RecordingWindow before;
  SSApp app(module, nullptr, L"", SW_SHOW);
  EXPECT_EQ(SSApp::Current(), &app);
  EXPECT_EQ(app.MainWindow(), nullptr) << "made before the application object";
  RecordingWindow first;
  RecordingWindow second;
  EXPECT_EQ(app.MainWindow(), &first);
  // Destroying a window that is not the main one does not quit.
  DestroyWindow(second.Window());
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  DestroyWindow(first.Window());
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 0u);
}

TEST_F(FrameWindowTest, AnObjectThatGoesAwayTakesItsWindowWithIt) {
  SSApp app(module, nullptr, L"", SW_SHOW);
  HWND h;
  {
    RecordingWindow w;
    w.StartFrames(25, 0, 0);
    h = w.Window();
  }
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(app.Idle().Empty());
  EXPECT_EQ(app.MainWindow(), nullptr);
}

TEST_F(FrameWindowTest, TheApplicationObjectIsTheLastOneBuiltWhileItLives) {
  EXPECT_EQ(SSApp::Current(), nullptr);
  {
    SSApp a(module, nullptr, L"", SW_SHOW);
    EXPECT_EQ(a.Instance(), module);
    {
      SSApp b(module, nullptr, L"", SW_SHOW);
      EXPECT_EQ(SSApp::Current(), &b);
    }
    EXPECT_EQ(SSApp::Current(), nullptr);
  }
  EXPECT_EQ(SSApp::Current(), nullptr);
}

}  // namespace
