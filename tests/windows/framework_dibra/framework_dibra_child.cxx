// The framework's calls into the real graphics library: activation notices,
// the palette rule while full screen is held, and Print Screen copying the
// full-screen picture. Run inside a Wine virtual desktop by the launcher.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dibra/dibra.h"
#include "dibra_test_window.h"
#include "framework/ss_app.h"
#include "framework/ss_frame_window.h"

namespace {

std::string Holder() {
  HWND h = GetOpenClipboardWindow();
  if (!h) return "nobody";
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return std::string(cls) + " of process " + std::to_string(pid) + " (we are " +
         std::to_string(GetCurrentProcessId()) + ")";
}

class ShotWindow : public SSFrameWindow {
 public:
  ShotWindow()
      : SSFrameWindow(WS_EX_TOPMOST, L"Framework full screen", kSaverClassName, WS_POPUP | WS_VISIBLE,
                      0, 0, 640, 480, nullptr, nullptr, nullptr) {}
  HPALETTE* PaletteField() { return &palette; }
  void OnPaint(HDC dc) override {
    ++paints;
    paintedWithPalette = palette && GetCurrentObject(dc, OBJ_PAL) == palette;
  }
  int paints = 0;
  bool paintedWithPalette = false;
};

void EmptyTheClipboard(HWND owner) {
  bool opened = false;
  for (int i = 0; i < 1500 && !(opened = OpenClipboard(owner)); ++i) Sleep(10);
  ASSERT_TRUE(opened) << Holder();
  EmptyClipboard();
  CloseClipboard();
}

// Wine's clipboard manager opens the clipboard after each change to keep the
// X selection in step, at times for five seconds; the tests wait for it
// (up to 15 s) and press the key while nobody holds the clipboard.
void PressPrintScreen(HWND w) {
  Sleep(200);  // let it answer the last change first
  for (int i = 0; i < 1500 && GetOpenClipboardWindow(); ++i) Sleep(10);
  ASSERT_EQ(GetOpenClipboardWindow(), nullptr) << "the clipboard stayed busy: " << Holder();
  SendMessageW(w, WM_KEYUP, VK_SNAPSHOT, 0xC0370001);
}

TEST(FrameworkWithDibra, PrintScreenCopiesOnlyTheFullScreenPicture) {
  ASSERT_TRUE(RegisterSaverClass(nullptr));
  ShotWindow w;
  ASSERT_TRUE(w.IsCreated());
  Library lib(kVersionNT4);
  DIBRA* d = lib.get();
  DibraInitEx(d, w.Window());
  DistinctColours(d->colours);
  d->colours[0] = DibraColour{0, 0, 0, 0};
  d->zoom = 1;
  DibraSize(d, 640, 480, DibraColourTable{}, w.PaletteField());
  ASSERT_NE(w.Palette(), nullptr);
  DrawFigure(d);

  // Windowed: the palette goes into painting DCs, Print Screen copies
  // nothing.
  SendMessageW(w.Window(), WM_PAINT, 0, 0);
  EXPECT_TRUE(w.paintedWithPalette);
  EmptyTheClipboard(w.Window());
  PressPrintScreen(w.Window());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));

  ASSERT_EQ(DibraScreenMode(d, DIBRA_SM_FULLSCREEN), 1);
  ASSERT_EQ(DibraGetFullScreen(), d);
  EXPECT_EQ(DibraFullScreenActive, 1);
  SendMessageW(w.Window(), WM_PAINT, 0, 0);
  EXPECT_FALSE(w.paintedWithPalette) << "the palette lives on the primary surface now";

  // Another key copies nothing; Print Screen copies the picture, bottom-up.
  SendMessageW(w.Window(), WM_KEYUP, VK_SPACE, 0xC0390001);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  PressPrintScreen(w.Window());
  EXPECT_NE(GetOpenClipboardWindow(), w.Window()) << "closed again";
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  bool opened = false;
  for (int i = 0; i < 1500 && !(opened = OpenClipboard(w.Window())); ++i) Sleep(10);
  ASSERT_TRUE(opened) << Holder();
  HANDLE data = GetClipboardData(CF_DIB);
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(data));
  ASSERT_NE(p, nullptr);
  const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(p);
  EXPECT_EQ(h->biWidth, 640);
  EXPECT_EQ(h->biHeight, 480);
  EXPECT_EQ(h->biBitCount, 8);
  const uint8_t* rows = p + sizeof(BITMAPINFOHEADER) + 1024;
  EXPECT_EQ(rows[0], Figure(0, 479, 640, 480));
  EXPECT_EQ(rows[479 * 640 + 5], Figure(5, 0, 640, 480));
  EXPECT_EQ(rows[400 * 640 + 300], Figure(300, 79, 640, 480));
  GlobalUnlock(data);
  CloseClipboard();

  // Deactivation reaches the library and puts the window to sleep; the
  // library answers 1.
  EXPECT_EQ(w.OnActivateApp(0), 1);
  EXPECT_EQ(w.StateCode(), 1);
  EXPECT_EQ(w.OnActivateApp(1), 1);
  EXPECT_EQ(w.StateCode(), 0);

  DibraScreenMode(d, 0);
  EXPECT_EQ(DibraGetFullScreen(), nullptr);
  EmptyTheClipboard(w.Window());
  PressPrintScreen(w.Window());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB)) << "windowed again";
}

}  // namespace
