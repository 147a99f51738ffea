// Runs the full-screen tests (dibra_fullscreen_child.cxx) inside a Wine
// virtual desktop of 1024 x 768, where display-mode switches stay inside the
// desktop window, and reports their outcome from the XML report.
#include "virtual_desktop.h"

namespace {

TEST(DibraFullScreenInVirtualDesktop, AllFullScreenTestsPass) {
  RunInVirtualDesktop(L"dibra_fullscreen_child.exe", L"DibraFullScreen");
}

}  // namespace
