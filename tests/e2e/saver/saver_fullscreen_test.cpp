// Runs the full-screen saver tests (saver_fullscreen_child.cxx) inside a
// Wine virtual desktop and reports their outcome from the XML report.
#include "virtual_desktop.h"

namespace {

TEST(SaverFullScreen, ARefusedMode) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaver", L"800x600",
                      L"--gtest_filter=FullScreenRun.Refused*");
}

// 640 x 480 and 800 x 600 inside a 1024 x 768 desktop, so that each is a
// real change of mode.
TEST(SaverFullScreen, TheChosenSizes) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaverSizes", L"1024x768",
                      L"--gtest_filter=Sizes/*");
}

TEST(SaverFullScreen, LosingAndRegainingTheForeground) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaverAway", L"1024x768",
                      L"--gtest_filter=FullScreenRun.Losing*");
}

// The "Start!" step asks for "Direct" 1, which switches modes afterwards.
TEST(SaverFullScreen, TheStartStep) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaverStart", L"1024x768",
                      L"--gtest_filter=StartStep.*");
}

}  // namespace
