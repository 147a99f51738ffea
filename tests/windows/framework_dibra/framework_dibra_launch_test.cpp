#include "virtual_desktop.h"

TEST(FrameworkWithDibraInVirtualDesktop, AllTestsPass) {
  RunInVirtualDesktop(L"framework_dibra_child.exe", L"FrameworkDibra");
}
