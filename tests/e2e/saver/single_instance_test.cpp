// One saver at a time: while a saver runs, awake or asleep behind another
// window, a second start of the program (the system's next /s, or the
// control panel's /c) ends at once and leaves the first one alone.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/settings.h"
#include "saver_process.h"

namespace {

std::wstring TitleOf(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return text;
}

// Waits until the window's title is `title`; false after ms.
bool WaitTitle(HWND w, const std::wstring& title, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  while (TitleOf(w) != title) {
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) return false;
    PumpFor(50);
  }
  return true;
}

// Another program takes the activation from the saver, which goes to
// sleep. It is top-most, as a control panel or a message box taking the
// activation would be, so that it comes before the saver's own window.
class OtherProgram {
 public:
  OtherProgram()
      : window_(CreateWindowExW(WS_EX_TOPMOST, L"Static", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr)) {}
  ~OtherProgram() { DestroyWindow(window_); }
  // Takes the foreground until the saver's title says it sleeps, asking
  // again now and then as a user would click again.
  bool PutToSleep(HWND saver) {
    const std::wstring asleep = std::wstring(kSaverWindowTitle) + L" (Sleep)";
    for (int i = 0; i < 10; ++i) {
      SetForegroundWindow(window_);
      SetActiveWindow(window_);
      if (WaitTitle(saver, asleep, 1000)) return true;
    }
    return false;
  }

 private:
  HWND window_;
};

struct Case {
  const char* name;
  bool asleep;                // the first saver sleeps behind another window
  const wchar_t* secondArgs;  // the second start's command line
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OneSaverAtATime : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    const DWORD off = 0;
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
};

TEST_P(OneSaverAtATime, ASecondStartEndsAtOnceAndTheFirstRunsOn) {
  const Case& c = GetParam();
  SaverProcess first(L"/s");
  HWND w = first.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  // Taking the foreground before the saver has had it would be undone by
  // its own activation.
  for (int i = 0; i < 100 && GetForegroundWindow() != w; ++i) PumpFor(100);
  ASSERT_EQ(GetForegroundWindow(), w);

  std::unique_ptr<OtherProgram> other;
  if (c.asleep) {
    other = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other->PutToSleep(w)) << "title \"" << TitleOf(w) << "\"";
  }
  const std::wstring firstTitle = TitleOf(w);

  SaverProcess second(c.secondArgs);
  ASSERT_TRUE(second.started());
  const DWORD code = second.WaitExit(10000);
  std::string shows = "nothing";
  if (second.FindTopWindow(kSaverClass, nullptr) != nullptr) shows = "a second saver window";
  else if (second.FindTopWindow(kDialogClass, nullptr) != nullptr) shows = "a dialog";
  EXPECT_EQ(code, 0u) << "the second start still runs and shows " << shows;

  EXPECT_TRUE(first.Running());
  EXPECT_EQ(TitleOf(w), firstTitle) << "the first saver's state is as it was";
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(first.WaitExit(10000), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneSaverAtATime,
    ::testing::Values(Case{"AwakeThenSaver", false, L"/s"}, Case{"AwakeThenSettings", false, L"/c"},
                      Case{"AsleepThenSaver", true, L"/s"}, Case{"AsleepThenSettings", true, L"/c"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
