// Runs the full-screen saver tests (saver_fullscreen_child.cxx) inside a
// Wine virtual desktop and reports their outcome from the XML report.
#include "virtual_desktop.h"

namespace {

TEST(SaverFullScreen, ARefusedMode) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaver", L"800x600",
                      L"--gtest_filter=FullScreenRun.Refused*");
}

// In a 1024 x 768 desktop, so that 640 x 480 and 800 x 600 are real changes
// of mode: the chosen sizes, losing and regaining the foreground, the
// display resting and the monitors changing, and the "Start!" step (which
// asks for "Direct" 1 and so switches modes after it).
TEST(SaverFullScreen, TheChosenSizesTheForegroundAndTheStartStep) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaverModes", L"1024x768",
                      L"--gtest_filter=Sizes/*:FullScreenRun.Losing*:FullScreenRun.AfterTwoHundred*:"
                      L"FullScreenRun.DisplayOff*:StartStep.*");
}

// A 640 x 480 mode that the query finds but the switch refuses.
TEST(SaverFullScreen, ASwitchRefusedAfterTheQuery) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaverRefusedSwitch", L"1024x768",
                      L"--gtest_filter=FullScreenRun.EnteringRefused*");
}

}  // namespace
