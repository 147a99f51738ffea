// Full-screen tests. They switch the display mode, so they run in a program
// of their own inside a Wine virtual desktop (started by the launcher test
// in dibra_fullscreen_test.cpp), never on the tester's real screen.
#include <gtest/gtest.h>

#include <ddraw.h>

#include "dibra/dibra_modes.h"
#include "dibra/dibra_win32.h"
#include "dibra_test_window.h"
#include "error_recorder.h"

namespace {

HMODULE NoDirectDrawLoader(const wchar_t* path) {
  std::wstring p(path);
  if (p.size() >= 9 && _wcsicmp(p.c_str() + p.size() - 9, L"DDRAW.DLL") == 0) return nullptr;
  return LoadLibraryW(path);
}

int ScreenBits() {
  HDC dc = GetDC(nullptr);
  int bits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return bits;
}

class FullScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    desktopWidth_ = GetSystemMetrics(SM_CXSCREEN);
    desktopHeight_ = GetSystemMetrics(SM_CYSCREEN);
    desktopBits_ = ScreenBits();
  }
  // Every test leaves the display as it found it.
  void TearDown() override {
    EXPECT_EQ(DibraGetFullScreen(), nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktopWidth_);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desktopHeight_);
    EXPECT_EQ(ScreenBits(), desktopBits_);
  }
  // An instance with a window and a buffer of the given size holding the
  // figure.
  void Start(Library& lib, const TestWindow& win, int w, int h) {
    DIBRA* d = lib.get();
    DibraInitEx(d, win.hwnd());
    DistinctColours(d->colours);
    d->colours[0] = DibraColour{0, 0, 0, 0};  // a black entry for the fills
    d->zoom = 1;
    DibraSize(d, w, h, DibraColourTable{}, nullptr);
    DrawFigure(d);
  }
  int desktopWidth_ = 0, desktopHeight_ = 0, desktopBits_ = 0;
};

TEST_F(FullScreen, WithoutDirectDrawTheQueryAnswersZeroAndNothingIsShown) {
  ErrorRecorder errors;
  DibraModes.count = 0;  // as in a fresh process
  TestWindow win(640, 480);
  Library lib(kVersionNT4, NoDirectDrawLoader);
  Start(lib, win, 640, 480);
  EXPECT_EQ(DibraScreenMode(lib.get(), 0x8001), 0);
  EXPECT_EQ(DibraScreenMode(lib.get(), 3), 0);
  EXPECT_EQ(DibraFullScreenActive, 0);
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::DibSection);
  EXPECT_EQ(DibraScreenMode(lib.get(), 2), 1) << "windowed: nothing to leave";
  EXPECT_TRUE(errors.reports().empty());
  EXPECT_EQ(BufferPixels(lib.get()).size(), 640u * 480u) << "the DIB section is still the buffer";
}

TEST_F(FullScreen, TheQueryFindsEightBitModesForTheSaversSizes) {
  TestWindow win(640, 480);
  Library lib(kVersionNT4);
  Start(lib, win, 640, 480);
  for (auto size : {std::pair<int, int>{640, 480}, {800, 600}, {1024, 768}}) {
    DibraSize(lib.get(), size.first, size.second, DibraColourTable{}, nullptr);
    EXPECT_EQ(DibraScreenMode(lib.get(), 0x8001), 1) << size.first << "x" << size.second;
  }
  EXPECT_GT(DibraModes.count, 0);
  EXPECT_LE(DibraModes.count, kDibraMaxModes);
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::DibSection) << "a query switches nothing";
  EXPECT_EQ(DibraDirectDraw, nullptr) << "the query released what it created";
  DibraSize(lib.get(), 5000, 5000, DibraColourTable{}, nullptr);
  EXPECT_EQ(DibraScreenMode(lib.get(), 0x8001), 0) << "no mode that large";
}

class EverySize : public FullScreen, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(EverySize, EntersShowsTheBufferAndLeavesWithTheLastPicture) {
  const int w = GetParam().first, h = GetParam().second;
  TestWindow win(w, h);
  Library lib(kVersionNT4);
  Start(lib, win, w, h);
  DIBRA* d = lib.get();

  ASSERT_EQ(DibraScreenMode(d, 3), 1);
  EXPECT_EQ(DibraFullScreenActive, 1);
  EXPECT_EQ(DibraGetFullScreen(), d);
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::DirectDraw);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), w);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), h);
  EXPECT_EQ(ScreenBits(), 8);
  EXPECT_EQ(d->bits, nullptr) << "surface memory only while locked";

  // The primary surface's palette is the colour table, entry for entry.
  ASSERT_NE(DibraPrimary, nullptr);
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(DibraPrimary->GetPalette(&palette), DD_OK);
  PALETTEENTRY entries[256];
  ASSERT_EQ(palette->GetEntries(0, 0, 256, entries), DD_OK);
  palette->Release();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(entries[i].peRed, d->colours[i].rgbRed) << i;
    EXPECT_EQ(entries[i].peGreen, d->colours[i].rgbGreen) << i;
    EXPECT_EQ(entries[i].peBlue, d->colours[i].rgbBlue) << i;
  }

  RECT clip;
  GetClipCursor(&clip);
  EXPECT_EQ(clip.left, 0);
  EXPECT_EQ(clip.top, 0);
  EXPECT_EQ(clip.right, w);
  EXPECT_EQ(clip.bottom, h);

  // The picture drawn before entering was carried into the surface.
  std::vector<uint8_t> carried = BufferPixels(d);
  ASSERT_EQ(carried.size(), static_cast<size_t>(w) * h);
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differ += carried[y * w + x] != Figure(x, y, w, h);
  EXPECT_EQ(differ, 0);

  // Presenting draws the buffer on the screen. The display may take a moment
  // to show it: look again for up to two seconds.
  EXPECT_NE(DibraPresent(d, nullptr, 0, 0), 0);
  auto mismatches = [&] {
    HDC dc = GetDC(nullptr);
    std::vector<uint32_t> screen = ReadPixels(dc, w, h);
    ReleaseDC(nullptr, dc);
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += screen[y * w + x] != Rgb(d->colours[Figure(x, y, w, h)]);
    return n;
  };
  int wrong = mismatches();
  for (int i = 0; i < 40 && wrong; ++i) {
    Sleep(50);
    PumpMessages();
    wrong = mismatches();
  }
  EXPECT_EQ(wrong, 0) << "pixels of the screen that differ from the buffer";

  // A last picture drawn in full screen ends up in the DIB section.
  DibraClear(d, 9);
  SurfaceView v;
  ASSERT_EQ(DibraBeginDraw(&v, d), 1);
  EXPECT_EQ(v.rowStep, d->pitch) << "surfaces are top-down";
  v.bits[v.topRowOffset + 2 * v.rowStep + 3] = 77;
  DibraEndDraw(d);

  EXPECT_EQ(DibraScreenMode(d, 0), 1);
  EXPECT_EQ(DibraFullScreenActive, 0);
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::DibSection);
  EXPECT_EQ(DibraDirectDraw, nullptr);
  EXPECT_EQ(d->platform->surface, nullptr);
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, GetSystemMetrics(SM_CXSCREEN)) << "the cursor is free again";
  std::vector<uint8_t> last = BufferPixels(d);
  ASSERT_EQ(last.size(), static_cast<size_t>(w) * h);
  EXPECT_EQ(last[2 * w + 3], 77);
  EXPECT_EQ(last[0], 9);
  EXPECT_EQ(last[static_cast<size_t>(w) * h - 1], 9);
}

INSTANTIATE_TEST_SUITE_P(Dibra, EverySize,
                         ::testing::Values(std::pair<int, int>{640, 480}, std::pair<int, int>{800, 600},
                                           std::pair<int, int>{1024, 768}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& i) {
                           return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
                         });

TEST_F(FullScreen, ASizeWithoutItsOwnModeTakesTheSmallestLargerOne) {
  TestWindow win(700, 500);
  Library lib(kVersionNT4);
  Start(lib, win, 700, 500);
  const int mode = DibraFindMode(DibraModes, 700, 500);
  ASSERT_EQ(DibraScreenMode(lib.get(), 3), 1);
  ASSERT_GE(mode, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), DibraModes.modes[mode].width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), DibraModes.modes[mode].height);
  RECT clip;
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, 700) << "the cursor stays inside the buffer's area";
  EXPECT_EQ(clip.bottom, 500);
  DibraScreenMode(lib.get(), 0);
}

TEST_F(FullScreen, LocksNestAndTheClipboardCopyIsBottomUp) {
  TestWindow win(640, 480);
  Library lib(kVersionNT4);
  Start(lib, win, 640, 480);
  DIBRA* d = lib.get();
  ASSERT_EQ(DibraScreenMode(d, 3), 1);
  SurfaceView a, b;
  ASSERT_EQ(DibraBeginDraw(&a, d), 1);
  ASSERT_EQ(DibraBeginDraw(&b, d), 1);
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(d->lockCount, 2);
  DibraEndDraw(d);
  EXPECT_NE(d->bits, nullptr) << "still locked once";
  DibraEndDraw(d);
  EXPECT_EQ(d->bits, nullptr);
  EXPECT_EQ(d->lockCount, 0);

  ASSERT_TRUE(OpenClipboard(win.hwnd()));
  EmptyClipboard();
  EXPECT_EQ(DibraCopyToClipboard(d), 1);
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(win.hwnd()));
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(GetClipboardData(CF_DIB)));
  ASSERT_NE(p, nullptr);
  EXPECT_GT(reinterpret_cast<const BITMAPINFOHEADER*>(p)->biHeight, 0);
  const uint8_t* rows = p + sizeof(BITMAPINFOHEADER) + 1024;
  EXPECT_EQ(rows[0], Figure(0, 479, 640, 480)) << "the first stored row is the bottom row";
  EXPECT_EQ(rows[479 * 640 + 5], Figure(5, 0, 640, 480));
  EXPECT_EQ(rows[400 * 640 + 300], Figure(300, 79, 640, 480));
  GlobalUnlock(GetClipboardData(CF_DIB));
  CloseClipboard();
  DibraScreenMode(d, 0);
}

TEST_F(FullScreen, APaletteRebuiltInFullScreenReachesThePrimarySurface) {
  TestWindow win(640, 480);
  Library lib(kVersionNT4);
  Start(lib, win, 640, 480);
  DIBRA* d = lib.get();
  ASSERT_EQ(DibraScreenMode(d, 3), 1);
  for (int i = 0; i < 256; ++i) d->colours[i] = DibraColour{static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i), 0};
  d->colours[255].rgbBlue = 0;  // marker: not built
  DibraSize(d, 0, 0, DibraColourTable{}, nullptr);
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(DibraPrimary->GetPalette(&palette), DD_OK);
  PALETTEENTRY entries[256];
  ASSERT_EQ(palette->GetEntries(0, 0, 256, entries), DD_OK);
  palette->Release();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(entries[i].peBlue, i == 255 ? 0 : i) << "no statics while the primary surface exists: " << i;
    EXPECT_EQ(entries[i].peRed, 255 - i) << i;
  }
  EXPECT_EQ(DibraGetFullScreen(), d) << "a zero size does not leave full screen";
  DibraScreenMode(d, 0);
}

TEST_F(FullScreen, DeactivationKeepsTheVideoMemoryPicture) {
  TestWindow win(640, 480);
  Library lib(kVersionNT4);
  Start(lib, win, 640, 480);
  DIBRA* d = lib.get();
  ASSERT_EQ(DibraScreenMode(d, 3), 1);
  ASSERT_EQ(DibraSlotCount, 1);
  if (DibraSlots[0].videoMemory != 1) GTEST_SKIP() << "the surface is in system memory: nothing to keep";
  EXPECT_EQ(DibraActivate(0), 1);
  ASSERT_NE(DibraSlots[0].savedPixels, nullptr);
  uint8_t* first = DibraSlots[0].savedPixels;
  DibraClear(d, 3);
  EXPECT_EQ(DibraActivate(0), 1);
  EXPECT_EQ(DibraSlots[0].savedPixels, first) << "a second deactivation keeps the first copy";
  EXPECT_EQ(DibraActivate(1), 1);
  EXPECT_EQ(DibraSlots[0].savedPixels, nullptr);
  std::vector<uint8_t> back = BufferPixels(d);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) wrong += back[y * 640 + x] != Figure(x, y, 640, 480);
  EXPECT_EQ(wrong, 0) << "the saved picture is back";
  DibraScreenMode(d, 0);
}

TEST_F(FullScreen, EnteringOnAnotherInstanceFirstReturnsTheOwnerToWindowed) {
  TestWindow winA(640, 480, 1), winB(800, 600, 2);
  Library a(kVersionNT4);
  Library b(kVersionNT4);
  Start(a, winA, 640, 480);
  Start(b, winB, 800, 600);
  ASSERT_EQ(DibraScreenMode(a.get(), 3), 1);
  EXPECT_NE(b.get()->platform->surface, nullptr) << "every registered instance gets a surface";
  ASSERT_EQ(DibraScreenMode(b.get(), 3), 1);
  EXPECT_EQ(DibraGetFullScreen(), b.get());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(DibraScreenMode(a.get(), 0), 1) << "not the owner: nothing to leave";
  EXPECT_EQ(DibraGetFullScreen(), b.get());
  EXPECT_EQ(DibraScreenMode(b.get(), 0), 1);
  EXPECT_EQ(a.get()->platform->surface, nullptr);
  EXPECT_EQ(BufferPixels(a.get()).size(), 640u * 480u);
}

TEST_F(FullScreen, ResizingOrEndingTheOwnerLeavesFullScreenFirst) {
  TestWindow win(640, 480);
  {
    Library lib(kVersionNT4);
    Start(lib, win, 640, 480);
    ASSERT_EQ(DibraScreenMode(lib.get(), 3), 1);
    DibraSize(lib.get(), 800, 600, DibraColourTable{}, nullptr);
    EXPECT_EQ(DibraGetFullScreen(), nullptr);
    EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::DibSection);
    EXPECT_EQ(lib.get()->width, 800);
    ASSERT_EQ(DibraScreenMode(lib.get(), 3), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  }  // DibraEnd while full screen
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::Dib);
}

}  // namespace
