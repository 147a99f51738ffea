// Runs the full-screen saver tests (saver_fullscreen_child.cxx) inside a
// Wine virtual desktop and reports their outcome from the XML report.
#include "virtual_desktop.h"

namespace {

TEST(SaverFullScreen, ARefusedMode) {
  RunInVirtualDesktop(L"saver_fullscreen_child.exe", L"MipoSaver", L"800x600",
                      L"--gtest_filter=FullScreenRun.Refused*");
}

}  // namespace
