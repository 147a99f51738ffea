// The saver on a desktop of two monitors: a 1024x768 primary and an
// 800x600 monitor left of it, at negative x (scripts/with-wine --monitors
// 1024x768+0+0,800x600-800+0 gives this program such a display).
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "saver_process.h"

namespace {

struct Seen {
  RECT rect;
  bool primary;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  reinterpret_cast<std::vector<Seen>*>(out)->push_back(
      Seen{info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

std::vector<Seen> Monitors() {
  std::vector<Seen> seen;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

// The count Wine reports, once it is `count` (a display changed by hand
// reaches Wine's processes a moment later).
bool WaitForMonitors(int count, DWORD ms) {
  for (DWORD waited = 0; waited <= ms; waited += 100) {
    if (GetSystemMetrics(SM_CMONITORS) == count) return true;
    Sleep(100);
  }
  return false;
}

class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WaitForMonitors(2, 15000)) << "monitors seen: " << GetSystemMetrics(SM_CMONITORS);
  }
};

TEST_F(TwoMonitors, TheDisplayHasAPrimaryAndAMonitorLeftOfIt) {
  const std::vector<Seen> seen = Monitors();
  ASSERT_EQ(seen.size(), 2u);
  const Seen& primary = seen[0].primary ? seen[0] : seen[1];
  const Seen& other = seen[0].primary ? seen[1] : seen[0];
  EXPECT_TRUE(primary.primary);
  EXPECT_FALSE(other.primary);
  EXPECT_EQ(primary.rect.left, 0);
  EXPECT_EQ(primary.rect.top, 0);
  EXPECT_EQ(primary.rect.right, 1024);
  EXPECT_EQ(primary.rect.bottom, 768);
  EXPECT_EQ(other.rect.left, -800);
  EXPECT_EQ(other.rect.top, 0);
  EXPECT_EQ(other.rect.right, 0);
  EXPECT_EQ(other.rect.bottom, 600);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -800);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1824);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 768);
}

}  // namespace
