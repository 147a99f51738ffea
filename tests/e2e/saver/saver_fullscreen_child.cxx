// Full-screen runs of the real saver. Started by saver_fullscreen_test.cpp
// inside a Wine virtual desktop, where display-mode switches stay inside
// the desktop window.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "app/settings.h"
#include "frame_log.h"
#include "midi_log.h"
#include "saver_process.h"

namespace {

void Store(DWORD direct, DWORD size) {
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
  const DWORD off = 0;
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Direct", REG_DWORD, &direct, 4);
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Size", REG_DWORD, &size, 4);
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
}

// The display mode as the driver has it now.
DEVMODEW CurrentMode() {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm);
  return dm;
}

class FullScreenRun : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }
};

// Whether the display offers an 8-bit mode of this size.
bool Offers8BitMode(DWORD width, DWORD height) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &dm); ++i)
    if (dm.dmPelsWidth == width && dm.dmPelsHeight == height && dm.dmBitsPerPel == 8) return true;
  return false;
}

// The display is still in the desktop's mode `before`, and the saver's
// window covers it.
void ExpectWindowedInTheDesktopsMode(HWND w, const DEVMODEW& before) {
  const DEVMODEW after = CurrentMode();
  EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
  EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight);
  EXPECT_EQ(after.dmBitsPerPel, before.dmBitsPerPel);
  ExpectCoversTheScreen(w, before.dmPelsWidth, before.dmPelsHeight);
}

// Run in an 800 x 600 desktop. Some Wine versions offer modes larger than
// the virtual desktop (up to the X screen's size); there the mode is not
// refused and this case has nothing to show.
TEST_F(FullScreenRun, RefusedModeFallsBackToAWindowCoveringTheScreen) {
  if (Offers8BitMode(1024, 768)) GTEST_SKIP() << "the display offers 1024 x 768 x 8";
  const DEVMODEW before = CurrentMode();
  Store(1, 3);
  SaverProcess saver(L"/s");
  HWND w = saver.WaitSaverWindow(20000);
  ASSERT_NE(w, nullptr);
  ExpectWindowedInTheDesktopsMode(w, before);
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

// The mode is listed and the query succeeds, but switching to it is refused
// (the probe build's DirectDraw refuses the first SetDisplayMode): the saver
// covers the screen in the desktop's mode, without a caption, and draws the
// scene at the screen's size.
TEST_F(FullScreenRun, EnteringRefusedAfterTheQueryFallsBackToACaptionlessWindowCoveringTheScreen) {
  ASSERT_TRUE(Offers8BitMode(640, 480));
  const DEVMODEW before = CurrentMode();
  const int cx = before.dmPelsWidth, cy = before.dmPelsHeight;
  ASSERT_NE(cx, 640);
  Store(1, 1);
  const std::wstring logPath = FreshProbeLogPath(L"probe-refused-mode");
  {
    ProbeEnvironment env(logPath, true);
    SaverProcess saver(L"/s", ProbePath());
    HWND w = saver.WaitSaverWindow(20000);
    ASSERT_NE(w, nullptr);
    ExpectWindowedInTheDesktopsMode(w, before);
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_CAPTION, 0) << "the caption bits stay removed";
    EXPECT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000));
    EXPECT_TRUE(WaitShown(LoadSprite(11), cx - 280, 0, 0.99, 5000));
    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
  }
  const ProbeLog log = ReadProbeLog(logPath);
  DeleteFileW(logPath.c_str());
  ASSERT_TRUE(log.read);
  // The one switch asked for was the refused one.
  ASSERT_EQ(log.modes.size(), 1u);
  EXPECT_EQ(log.modes[0].width, 640u);
  EXPECT_EQ(log.modes[0].height, 480u);
  EXPECT_EQ(log.modes[0].bits, 8u);
  EXPECT_TRUE(log.modes[0].refused);
  ASSERT_FALSE(log.draws.empty());
  for (const ProbeLog::Draws& d : log.draws) {
    EXPECT_EQ(d.width, cx) << "pattern " << d.pattern;
    EXPECT_EQ(d.height, cy) << "pattern " << d.pattern;
  }
  EXPECT_GT(log.Of(cx, cy, 10).count, 0);
  EXPECT_EQ(log.Of(cx, cy, 11).minX, cx - 280);
}

// What Print Screen put on the clipboard: the packed DIB's header, colour
// table and pixels as 0x00RRGGBB, top row first.
struct ClipboardImage {
  BITMAPINFOHEADER header{};
  std::vector<uint32_t> rgb;
  bool present = false;
  bool text = false;  // text beside it
};

// Wine's clipboard manager opens the clipboard after changes to keep the X
// selection in step, at times for seconds: opening is tried for up to 15 s.
bool OpenTheClipboard() {
  for (int i = 0; i < 1500; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

bool WaitClipboardFree() {
  for (int i = 0; i < 1500 && GetOpenClipboardWindow(); ++i) Sleep(10);
  return GetOpenClipboardWindow() == nullptr;
}

ClipboardImage ReadClipboardDib() {
  ClipboardImage image;
  if (!OpenTheClipboard()) return image;
  image.text = IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
  if (HANDLE h = GetClipboardData(CF_DIB)) {
    const SIZE_T size = GlobalSize(h);
    if (const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h))) {
      image.present = size >= sizeof image.header;
      if (image.present) std::memcpy(&image.header, p, sizeof image.header);
      const BITMAPINFOHEADER& b = image.header;
      const size_t w = b.biWidth, h8 = b.biHeight > 0 ? b.biHeight : -b.biHeight;
      const size_t stride = (w + 3) & ~size_t{3};
      const size_t table = b.biSize + 256 * sizeof(RGBQUAD);
      if (image.present && b.biBitCount == 8 && size >= table + stride * h8) {
        const RGBQUAD* colours = reinterpret_cast<const RGBQUAD*>(p + b.biSize);
        image.rgb.resize(w * h8);
        for (size_t y = 0; y < h8; ++y) {
          const uint8_t* row = p + table + (h8 - 1 - y) * stride;  // bottom-up
          for (size_t x = 0; x < w; ++x) {
            const RGBQUAD c = colours[row[x]];
            image.rgb[y * w + x] = (c.rgbRed << 16) | (c.rgbGreen << 8) | c.rgbBlue;
          }
        }
      }
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return image;
}

// Something copied earlier, which the picture must replace.
void PutTextOnTheClipboard() {
  if (!OpenTheClipboard()) return;
  EmptyClipboard();
  const wchar_t text[] = L"copied earlier";
  if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text)) {
    std::memcpy(GlobalLock(h), text, sizeof text);
    GlobalUnlock(h);
    if (!SetClipboardData(CF_UNICODETEXT, h)) GlobalFree(h);
  }
  CloseClipboard();
}

bool WaitFor(DWORD ms, bool (*done)(int, int), int a, int b) {
  const DWORD end = GetTickCount() + ms;
  while (!done(a, b)) {
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) return false;
    PumpFor(50);
  }
  return true;
}

bool ScreenIs(int width, int height) {
  return GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height;
}

// Presses Print Screen and compares the screen with the picture it puts on
// the clipboard (the back buffer); returns the fewest differing pixels over
// the attempts (-1 when none got that far). The scene moves on every 25 ms:
// the saver is held still as soon as the picture is there and the screen
// is compared with it; a frame drawn in between spoils an attempt, not the
// comparison.
int ScreenAgainstPrintScreen(SaverProcess& saver, HWND w, int width, int height) {
  const RECT screenRect{0, 0, width, height};
  int bestMismatch = -1;
  for (int attempt = 0; attempt < 15 && bestMismatch != 0; ++attempt) {
    PutTextOnTheClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    if (!WaitClipboardFree()) {
      ADD_FAILURE() << "the clipboard stayed busy";
      return bestMismatch;
    }
    PostMessageW(w, WM_KEYUP, VK_SNAPSHOT, 0xC0000001);
    const DWORD end = GetTickCount() + 3000;
    while (!IsClipboardFormatAvailable(CF_DIB) && static_cast<int32_t>(end - GetTickCount()) > 0)
      Sleep(1);
    // The key met a clipboard that someone had opened in between: again.
    if (!IsClipboardFormatAvailable(CF_DIB)) continue;
    saver.Suspend();
    const std::vector<uint32_t> screen = CaptureScreen(screenRect);
    saver.Resume();
    const ClipboardImage image = ReadClipboardDib();  // as the key found the picture
    if (!image.present) {
      ADD_FAILURE() << "nothing on the clipboard";
      return bestMismatch;
    }
    EXPECT_FALSE(image.text) << "the earlier copy stays beside the picture";
    EXPECT_EQ(image.header.biWidth, width);
    EXPECT_EQ(image.header.biHeight, height) << "bottom-up, positive height";
    EXPECT_EQ(image.header.biBitCount, 8);
    EXPECT_EQ(image.header.biCompression, static_cast<DWORD>(BI_RGB));
    if (image.rgb.size() != screen.size()) {
      ADD_FAILURE() << "the picture and the screen differ in size";
      return bestMismatch;
    }
    int mismatch = 0;
    for (size_t i = 0; i < screen.size(); ++i) mismatch += screen[i] != image.rgb[i];
    if (bestMismatch < 0 || mismatch < bestMismatch) bestMismatch = mismatch;
    PumpFor(100);
  }
  return bestMismatch;
}

struct ModeCase {
  DWORD size;
  int width, height;
};

class FullScreenSizes : public FullScreenRun, public ::testing::WithParamInterface<ModeCase> {};

// The saver switches the display to the chosen size, covers it with the
// scene, copies it to the clipboard on Print Screen, and gives the desktop
// its mode back when a key ends it.
TEST_P(FullScreenSizes, TheDisplayRunsAtTheChosenSizeWithTheSceneAndPrintScreenCopiesIt) {
  const ModeCase c = GetParam();
  const int desktopWidth = GetSystemMetrics(SM_CXSCREEN);
  const int desktopHeight = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_FALSE(ScreenIs(c.width, c.height)) << "the desktop must start in another size";
  Store(1, c.size);
  SaverProcess saver(L"/s");
  HWND w = saver.WaitSaverWindow(20000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitFor(10000, ScreenIs, c.width, c.height))
      << "the screen stayed " << GetSystemMetrics(SM_CXSCREEN) << "x" << GetSystemMetrics(SM_CYSCREEN);
  PumpFor(1000);  // and it keeps the mode
  EXPECT_TRUE(ScreenIs(c.width, c.height));
  EXPECT_EQ(GetForegroundWindow(), w);
  const DEVMODEW mode = CurrentMode();
  EXPECT_EQ(mode.dmPelsWidth, static_cast<DWORD>(c.width));
  EXPECT_EQ(mode.dmPelsHeight, static_cast<DWORD>(c.height));
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_CAPTION, 0) << "no caption in full screen";

  // The scene fills the screen: its corner decorations in both top corners
  // (on a loaded machine the first frames may take a moment).
  const Sprite left = LoadSprite(10), right = LoadSprite(11);
  EXPECT_TRUE(WaitShown(left, 0, 0, 0.99, 5000));
  EXPECT_TRUE(WaitShown(right, c.width - 280, 0, 0.99, 5000));

  // Print Screen (the system hands a window only the key's release) puts an
  // 8-bit picture of the screen on the clipboard in place of what was there.
  const RECT screenRect{0, 0, c.width, c.height};
  const int bestMismatch = ScreenAgainstPrintScreen(saver, w, c.width, c.height);
  EXPECT_EQ(bestMismatch, 0) << "the clipboard never equalled the screen";

  // An 8-bit display: the screen shows at most 256 colours.
  const std::vector<uint32_t> screen = CaptureScreen(screenRect);
  EXPECT_LE(std::set<uint32_t>(screen.begin(), screen.end()).size(), 256u);

  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
  EXPECT_TRUE(WaitFor(10000, ScreenIs, desktopWidth, desktopHeight)) << "the desktop's mode is back";
}

// Frames present only what changed: after 200 of them (8 s at 40 frames a
// second leaves room for a loaded machine) the screen still shows exactly
// the buffer.
TEST_F(FullScreenRun, AfterTwoHundredFramesTheScreenShowsTheBuffer) {
  Store(1, 1);
  SaverProcess saver(L"/s");
  HWND w = saver.WaitSaverWindow(20000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitFor(10000, ScreenIs, 640, 480));
  PumpFor(8000);
  EXPECT_EQ(ScreenAgainstPrintScreen(saver, w, 640, 480), 0) << "the clipboard never equalled the screen";
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

// The display turning off and on again, and the monitors changing, while
// the display runs in the saver's mode: the saver rests in its mode (that
// nothing is drawn or sent meanwhile shows in the display-off test below,
// which logs frames and MIDI); once the display is back the scene moves on
// and the screen shows the buffer again; a layout change leaves the saver's mode alone;
// and the desktop gets its mode back at the end.
TEST_F(FullScreenRun, DisplayOffAndOnAndAMonitorChangeKeepTheSceneAndTheDesktopGetsItsModeBack) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  Store(1, 1);
  SaverProcess saver(L"/s");
  HWND w = saver.WaitSaverWindow(20000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitFor(10000, ScreenIs, 640, 480));
  ASSERT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000));
  const RECT screenRect{0, 0, 640, 480};
  auto moves = [&](DWORD ms) {
    const std::vector<uint32_t> before = CaptureScreen(screenRect);
    return PumpUntil(ms, [&] { return CaptureScreen(screenRect) != before; });
  };

  ASSERT_TRUE(DeliverPowerNotice(saver, w, kDisplayOff));
  PumpFor(1000);  // a while at rest
  EXPECT_TRUE(saver.Running());
  EXPECT_TRUE(ScreenIs(640, 480));

  ASSERT_TRUE(DeliverPowerNotice(saver, w, kDisplayOn));
  EXPECT_TRUE(moves(5000)) << "the scene moves on once the display is back";
  EXPECT_EQ(ScreenAgainstPrintScreen(saver, w, 640, 480), 0) << "the screen shows the buffer again";

  // What Windows sends when a monitor is added or the desktop's size
  // changes: the mode belongs to the saver, which keeps it.
  SendMessageTimeoutW(w, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024), SMTO_ABORTIFHUNG, 10000, nullptr);
  SendMessageTimeoutW(w, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0, SMTO_ABORTIFHUNG, 10000, nullptr);
  EXPECT_TRUE(moves(5000));
  EXPECT_TRUE(ScreenIs(640, 480));
  EXPECT_EQ(ScreenAgainstPrintScreen(saver, w, 640, 480), 0);

  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
  EXPECT_TRUE(WaitFor(10000, ScreenIs, cx, cy)) << "the desktop's mode is back";
}

// The display off while the display runs in the saver's mode: no frame is
// drawn (none in the frame log of the measuring build, and the screen stays
// as it was) and no MIDI goes out until the display is back; then the song
// starts again and the frames go on.
TEST_F(FullScreenRun, DisplayOffDrawsNothingAndSendsNoMusicUntilItIsBack) {
  Store(1, 1);
  const DWORD on = 1;
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &on, 4);
  const std::string midiLog = FreshLogPath("mid"), frameLog = FreshLogPath("frm");
  SetEnvironmentVariableA("MIPO_MIDILOG", midiLog.c_str());
  SetEnvironmentVariableA("MIPO_FRAMELOG", frameLog.c_str());
  struct Forget {
    const std::string &midi, &frames;
    ~Forget() {
      SetEnvironmentVariableA("MIPO_MIDILOG", nullptr);
      SetEnvironmentVariableA("MIPO_FRAMELOG", nullptr);
      DeleteFileA(midi.c_str());
      DeleteFileA(frames.c_str());
    }
  } forget{midiLog, frameLog};
  const RECT screenRect{0, 0, 640, 480};
  auto music = [&](size_t count, size_t from) {
    return PumpUntil(30000, [&] { return ChannelMessages(ReadLog(midiLog), from) >= count; });
  };
  int64_t restFrom = 0, restTo = 0;
  {
    SaverProcess saver(L"/s", MidiLogSaverPath());
    HWND w = saver.WaitSaverWindow(20000);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitFor(10000, ScreenIs, 640, 480));
    ASSERT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000));
    ASSERT_TRUE(music(20, 0)) << "the music did not start";

    ASSERT_TRUE(DeliverPowerNotice(saver, w, kDisplayOff));
    restFrom = Counter();
    const size_t atRest = ReadLog(midiLog).size();
    EXPECT_TRUE(EndsWithStreamEnd(ReadLog(midiLog))) << "the stream ends as at the end of the saver";
    // Wine shows what was last presented to the primary surface a moment
    // later: the screen settles first (the same twice, 200 ms apart), then
    // must stay so for long enough for forty frames and a good part of the
    // song.
    std::vector<uint32_t> still = CaptureScreen(screenRect);
    EXPECT_TRUE(PumpUntil(5000, [&] {
      PumpFor(200);
      std::vector<uint32_t> now = CaptureScreen(screenRect);
      now.swap(still);
      return now == still;
    })) << "the screen did not settle once the display was off";
    EXPECT_FALSE(PumpUntil(1500, [&] { return CaptureScreen(screenRect) != still; }))
        << "the screen changed while the display was off";
    restTo = Counter();
    EXPECT_EQ(ReadLog(midiLog).size(), atRest) << "MIDI sent while the display was off";
    EXPECT_TRUE(ScreenIs(640, 480)) << "the saver keeps its mode while resting";

    ASSERT_TRUE(DeliverPowerNotice(saver, w, kDisplayOn));
    EXPECT_TRUE(music(20, atRest)) << "the music did not come back";
    EXPECT_TRUE(PumpUntil(5000, [&] { return CaptureScreen(screenRect) != still; })) << "the scene moves on";
    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
    ASSERT_EQ(saver.WaitExit(10000), 0u);
  }
  const std::vector<int64_t> frames = ReadFrames(frameLog);
  // Full screen under Wine draws far fewer frames a second than a window
  // (its surface locks are slow): some before the rest and some after it.
  ExpectNoFramesWhileResting(frames, restFrom, restTo, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullScreenSizes,
                         ::testing::Values(ModeCase{1, 640, 480}, ModeCase{2, 800, 600}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return "Size" + std::to_string(info.param.size);
                         });

// The step before the saver on the NT screen-saver desktop: with "Direct"
// exactly 1 and a desktop named "screen-saver" to open, a "Start!" box
// comes first, with the cursor put just below the screen's middle; the
// saver follows when it is closed.
class StartStep : public FullScreenRun {
 protected:
  void TearDown() override {
    if (desktop_) CloseDesktop(desktop_);
    FullScreenRun::TearDown();
  }
  void MakeScreenSaverDesktop() {
    desktop_ = CreateDesktopW(L"screen-saver", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop_, nullptr);
  }
  // Runs the saver until its window shows; whether a "Start!" box came
  // first (and was answered).
  static bool SaverShowsAStartBoxFirst(SaverProcess& saver, HWND* window) {
    bool boxed = false;
    for (int i = 0; i < 400 && !*window && saver.Running(); ++i) {
      if (HWND box = saver.FindTopWindow(kDialogClass, L"Start!")) {
        boxed = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      *window = saver.FindTopWindow(kSaverClass, kSaverWindowTitle);
      if (!*window) PumpFor(50);
    }
    return boxed;
  }
  HDESK desktop_ = nullptr;
};

TEST_F(StartStep, TheBoxComesFirstAndTheSaverFollowsWhenItIsClosed) {
  ASSERT_FALSE(ReferenceBox(MB_OK).hasIcon);
  ASSERT_TRUE(ReferenceBox(MB_ICONERROR).hasIcon);
  MakeScreenSaverDesktop();
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  SetCursorPos(10, 10);
  Store(1, 1);
  SaverProcess saver(L"/s");
  HWND box = saver.WaitTopWindow(kDialogClass, L"Start!", 20000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(saver.FindTopWindow(kSaverClass, nullptr), nullptr) << "no saver window yet";
  const BoxLook look = LookAt(box);
  EXPECT_EQ(look.text, L"");
  EXPECT_EQ(look.owner, nullptr);
  EXPECT_FALSE(look.hasIcon) << "MB_OK: no icon";
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, cx / 2);
  EXPECT_EQ(cursor.y, cy / 2 + 20);
  PumpFor(500);
  EXPECT_EQ(saver.FindTopWindow(kSaverClass, nullptr), nullptr) << "the box waits to be closed";

  PostMessageW(box, WM_COMMAND, IDOK, 0);
  HWND w = saver.WaitSaverWindow(20000);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(WaitFor(10000, ScreenIs, 640, 480)) << "then the full-screen saver";
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
  EXPECT_TRUE(WaitFor(10000, ScreenIs, cx, cy));
}

TEST_F(StartStep, NoBoxWithoutTheDesktopOrUnlessDirectIsOne) {
  struct Case {
    bool desktop;
    DWORD direct;
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}, Case{true, 2}}) {
    SCOPED_TRACE(testing::Message() << "desktop " << c.desktop << ", Direct " << c.direct);
    if (c.desktop && !desktop_) MakeScreenSaverDesktop();
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    Store(c.direct, 1);
    SaverProcess saver(L"/s");
    HWND w = nullptr;
    EXPECT_FALSE(SaverShowsAStartBoxFirst(saver, &w));
    ASSERT_NE(w, nullptr);
    PumpFor(300);
    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
    EXPECT_TRUE(WaitFor(10000, ScreenIs, cx, cy));
  }
}

std::wstring TitleOf(HWND w) {
  wchar_t text[128] = {};
  GetWindowTextW(w, text, 128);
  return text;
}

// Another window taking the foreground puts the saver to sleep and the
// display back in the desktop's mode (Wine, like Windows, minimises an
// exclusive full-screen program that loses the foreground); switching back
// to it, as Alt+Tab does, wakes it in full screen with the scene.
TEST_F(FullScreenRun, LosingTheForegroundSleepsAndComingBackWakesTheScene) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // Size 3 keeps the desktop's width and height and changes only the depth,
  // so coming back must take the 8-bit mode again by itself.
  const struct {
    int size, width, height;
  } cases[] = {{1, 640, 480}, {3, 1024, 768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Size " << c.size);
    Store(1, c.size);
    SaverProcess saver(L"/s");
    HWND w = saver.WaitSaverWindow(20000);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitFor(10000, ScreenIs, c.width, c.height));
    // Taking the foreground before the saver has had it would be undone by
    // its own activation.
    for (int i = 0; i < 100 && GetForegroundWindow() != w; ++i) PumpFor(100);
    PumpFor(500);

    // Top-most, as a control panel or a message box taking the activation
    // would be, so that it comes before the saver's own top-most window.
    // It stays clear of the left corner, which shows whether the scene is
    // drawn again once the saver is back.
    HWND other = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 300, 250, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    const std::wstring asleep = L"Mipomipo Screen Saver3 (Sleep)";
    int takes = 0;
    for (int i = 0; i < 100 && TitleOf(w) != asleep; ++i) {
      if (i % 20 == 0) {
        SetForegroundWindow(other);
        SetActiveWindow(other);
        ++takes;
      }
      PumpFor(100);
    }
    EXPECT_EQ(TitleOf(w), asleep) << "the foreground taken " << takes << " times";
    EXPECT_TRUE(WaitFor(10000, ScreenIs, cx, cy)) << "the desktop's mode while away";
    EXPECT_TRUE(saver.Running()) << "losing the foreground does not end it";

    // What Alt+Tab does; asked again now and then, as a user would click
    // again, since the window manager may still be busy with the last change.
    int asks = 0;
    for (int i = 0; i < 100 && TitleOf(w) != kSaverWindowTitle; ++i) {
      if (i % 20 == 0) {
        ShowWindow(w, SW_RESTORE);
        SetForegroundWindow(w);
        ++asks;
      }
      PumpFor(100);
    }
    EXPECT_EQ(TitleOf(w), kSaverWindowTitle) << "awake, asked " << asks << " times";
    EXPECT_TRUE(WaitFor(10000, ScreenIs, c.width, c.height)) << "full screen again";
    EXPECT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000)) << "the scene is drawn again";
    DestroyWindow(other);

    PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
    EXPECT_TRUE(WaitFor(10000, ScreenIs, cx, cy));
  }
}

}  // namespace
