// The frame window's title in each state, and the test that finds a frame
// window by its title whatever state the title shows.
#include <gtest/gtest.h>

#include <string>

#include "framework/frame_title.h"

namespace {

constexpr wchar_t kTitle[] = L"Mipomipo Screen Saver3";

TEST(FrameTitle, ShowsTheStateAfterTheTitle) {
  struct Case {
    int sleep, pause;
    const wchar_t* want;
  };
  const Case cases[] = {{0, 0, L"Mipomipo Screen Saver3"},
                        {1, 0, L"Mipomipo Screen Saver3 (Sleep)"},
                        {0, 1, L"Mipomipo Screen Saver3 (Pause)"},
                        {1, 1, L"Mipomipo Screen Saver3 (Pause)"}};
  for (const Case& c : cases) {
    wchar_t out[256];
    FormatFrameTitle(out, 256, kTitle, c.sleep, c.pause);
    EXPECT_EQ(std::wstring(out), c.want) << c.sleep << c.pause;
  }
  // Too small a buffer cuts the title, never the state.
  wchar_t small[12];
  FormatFrameTitle(small, 12, kTitle, 1, 0);
  EXPECT_EQ(std::wstring(small), L"Mip (Sleep)");
}

TEST(FrameTitle, EveryStateOfTheTitleIsFoundAndNothingElse) {
  struct Case {
    const wchar_t* text;
    bool found;
  };
  const Case cases[] = {
      {L"Mipomipo Screen Saver3", true},
      {L"Mipomipo Screen Saver3 (Sleep)", true},
      {L"Mipomipo Screen Saver3 (Pause)", true},
      {L"Mipomipo Screen Saver3 (Sleep) (Sleep)", false},
      {L"Mipomipo Screen Saver3 (Slee", false},
      {L"Mipomipo Screen Saver3 ", false},
      {L"Mipomipo Screen Saver30", false},
      {L"Mipomipo Screen Saver", false},
      {L"mipomipo screen saver3", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFrameTitle(c.text, kTitle), c.found) << (c.text ? c.text : L"(null)");
  // Every title the frame window writes is found.
  for (int state = 0; state < 4; ++state) {
    wchar_t out[256];
    FormatFrameTitle(out, 256, kTitle, state & 1, state >> 1);
    EXPECT_TRUE(IsFrameTitle(out, kTitle)) << state;
  }
}

}  // namespace
