#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "dar_fixture.h"
#include "dibra/dibra_win32.h"
#include "dibra_test_window.h"
#include "error_recorder.h"
#include "patterns/pattern_table.h"

namespace {

std::wstring Upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

std::wstring SystemDir() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir, n);
}

bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && Upper(s.substr(s.size() - tail.size())) == Upper(tail);
}

// Every module the library asks for, as asked.
std::vector<std::wstring>& Loaded() {
  static std::vector<std::wstring> loaded;
  return loaded;
}
HMODULE RecordingLoader(const wchar_t* path) {
  Loaded().push_back(path);
  return LoadLibraryW(path);
}
HMODULE NoGdiLoader(const wchar_t* path) {
  Loaded().push_back(path);
  return EndsWith(path, L"GDI32.DLL") ? nullptr : LoadLibraryW(path);
}
// A WING32.DLL without WinGCreateDC: another system module stands in.
HMODULE HollowWinGLoader(const wchar_t* path) {
  Loaded().push_back(path);
  return EndsWith(path, L"WING32.DLL") ? LoadLibraryW((SystemDir() + L"\\version.dll").c_str())
                                       : LoadLibraryW(path);
}

TEST(DibraBackEndChoice, FollowsTheVersionValueAndLoadsOnlyFromTheSystemDirectory) {
  struct Case {
    const char* what;
    DWORD version;
    DibraModuleLoader loader;
    DibraBackEnd kind;
    std::vector<std::wstring> modules;
  };
  const Case cases[] = {
      {"NT: DIB section, DirectDraw looked for", kVersionNT4, RecordingLoader,
       DibraBackEnd::DibSection, {L"GDI32.DLL", L"DDRAW.DLL"}},
      {"Windows 95 (major 4): no WinG", kVersionWin95, RecordingLoader, DibraBackEnd::DibSection,
       {L"GDI32.DLL", L"DDRAW.DLL"}},
      {"old non-NT system: WinG", kVersionWin31, RecordingLoader, DibraBackEnd::WinG, {L"WING32.DLL"}},
      {"WING32.DLL without WinGCreateDC: plain DIB", kVersionWin31, HollowWinGLoader, DibraBackEnd::Dib,
       {L"WING32.DLL"}},
      {"no CreateDIBSection: plain DIB", kVersionNT4, NoGdiLoader, DibraBackEnd::Dib, {L"GDI32.DLL"}},
  };
  for (const Case& c : cases) {
    Loaded().clear();
    {
      Library lib(c.version, c.loader);
      EXPECT_EQ(DibraGetBackEnd(), c.kind) << c.what;
      ASSERT_EQ(Loaded().size(), c.modules.size()) << c.what;
      for (size_t i = 0; i < c.modules.size(); ++i) {
        EXPECT_EQ(Upper(Loaded()[i]), Upper(SystemDir() + L"\\" + c.modules[i])) << c.what;
      }
    }
    EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::Dib) << "the last DibraEnd resets the kind";
  }
}

TEST(DibraInstanceLife, SecondInitRecordsTheWindowOnlyAndOneEndIsTheLast) {
  TestWindow w1(64, 64, 1), w2(64, 64, 2);
  Library lib(kVersionNT4);
  DIBRA* d = lib.get();
  DibraSize(d, 32, 16, DibraColourTable{}, nullptr);
  uint8_t* bits = d->bits;
  DibraInitEx(d, w1.hwnd());
  EXPECT_EQ(d->window, w1.hwnd());
  EXPECT_EQ(d->bits, bits) << "an initialised instance is never reset";
  EXPECT_EQ(d->width, 32);
  DibraInitEx(d, w2.hwnd());
  EXPECT_EQ(d->window, w1.hwnd()) << "the first window stays";
  DibraEnd(d);
  EXPECT_EQ(d->self, nullptr);
  EXPECT_EQ(d->bits, nullptr);
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::Dib) << "that single DibraEnd was the last";
}

TEST(DibraInstanceObject, InitialisesOnConstructionAndEndsOnDestruction) {
  TestWindow win(64, 48);
  {
    DibraInstance instance;
    DIBRA* d = instance.Get();
    EXPECT_EQ(d->self, d);
    EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::DibSection);
    DibraInitEx(d, win.hwnd());
    HPALETTE palette = nullptr;
    instance.Size(64, 48, DibraColourTable{}, &palette);
    EXPECT_NE(palette, nullptr);
    DeleteObject(palette);
    instance.Size(32, 24, DibraColourTable{});
    EXPECT_EQ(instance.Width(), 32);
    EXPECT_EQ(instance.Height(), 24);
    instance.Clear(0x107);
    std::vector<uint8_t> px = BufferPixels(d);
    EXPECT_EQ(px.size(), 32u * 24u);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t p) { return p == 7; }));
    HDC dc = GetDC(win.hwnd());
    EXPECT_NE(instance.Present(dc, 0, 0), 0);
    ReleaseDC(win.hwnd(), dc);
  }
  EXPECT_EQ(DibraGetBackEnd(), DibraBackEnd::Dib) << "the destructor's DibraEnd was the last";
}

TEST(DibraErrors, UninitialisedInstancesAndMissingWindowsAreReported) {
  ErrorRecorder errors;
  DIBRA never = {};
  DibraEnd(&never);
  DibraSize(&never, 640, 480, DibraColourTable{}, nullptr);
  EXPECT_EQ(DibraScreenMode(&never, 0x8001), 0);
  EXPECT_EQ(never.width, 0) << "nothing changes";
  {
    Library lib(kVersionNT4);
    DibraSize(lib.get(), 64, 48, DibraColourTable{}, nullptr);
    EXPECT_EQ(DibraScreenMode(lib.get(), 0), 0) << "leaving without a window: silent";
    EXPECT_EQ(DibraScreenMode(lib.get(), 3), 0);
  }
  ASSERT_EQ(errors.reports().size(), 4u);
  EXPECT_EQ(errors.reports()[0].code, -8);
  EXPECT_EQ(errors.reports()[0].text,
            "DibraEnd: DibraInitされていないDIBRA構造体が渡されました\n"
            "(上記をアプリケーションの作者に正確にお伝えください)");
  EXPECT_EQ(errors.reports()[1].code, -8);
  EXPECT_EQ(errors.reports()[1].context, "DibraSize");
  EXPECT_EQ(errors.reports()[2].code, -8);
  EXPECT_EQ(errors.reports()[2].context, "DibraScreenMode(32769)");
  EXPECT_EQ(errors.reports()[3].code, -6);
  EXPECT_EQ(errors.reports()[3].context, "DibraInitExでhwndが指定されていません");
  EXPECT_EQ(errors.reports()[3].text,
            "DibraInitExでhwndが指定されていません: ハンドルが無効です\n"
            "(上記をアプリケーションの作者に正確にお伝えください)");
}

struct BackEndCase {
  const char* name;
  DWORD version;
  DibraModuleLoader loader;
  DibraBackEnd kind;
};
void PrintTo(const BackEndCase& c, std::ostream* os) { *os << c.name; }
const BackEndCase kBackEnds[] = {
    {"Dib", kVersionNT4, NoGdiLoader, DibraBackEnd::Dib},
    {"WinG", kVersionWin31, nullptr, DibraBackEnd::WinG},
    {"DibSection", kVersionNT4, nullptr, DibraBackEnd::DibSection},
};

class EveryBackEnd : public ::testing::TestWithParam<BackEndCase> {};

TEST_P(EveryBackEnd, SizesClearsDrawsAndPresentsTheBufferToTheWindow) {
  const int w = 150, h = 97;  // a width that needs row padding
  TestWindow win(w, h);
  Library lib(GetParam().version, GetParam().loader);
  DIBRA* d = lib.get();
  ASSERT_EQ(DibraGetBackEnd(), GetParam().kind);
  DibraInitEx(d, win.hwnd());
  DistinctColours(d->colours);
  HPALETTE palette = nullptr;
  DibraSize(d, w, h, DibraColourTable{}, &palette);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(d->width, w);
  EXPECT_EQ(d->height, h);
  EXPECT_EQ(d->clip.right, w);
  EXPECT_EQ(d->clip.bottom, h);
  ASSERT_NE(d->bits, nullptr);

  DibraClear(d, 0x1FF);
  std::vector<uint8_t> cleared = BufferPixels(d);
  ASSERT_EQ(cleared.size(), static_cast<size_t>(w * h));
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](uint8_t p) { return p == 0xFF; }));

  DrawFigure(d);
  HDC dc = GetDC(win.hwnd());
  SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  EXPECT_NE(DibraPresent(d, dc, 0, 0), 0);
  EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
  ReleaseDC(win.hwnd(), dc);
  GdiFlush();

  std::vector<uint32_t> shown = ReadWindow(win.hwnd(), w, h);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t expected = Rgb(d->colours[Figure(x, y, w, h)]);
      if (shown[y * w + x] != expected && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << shown[y * w + x]
                      << " instead of " << expected;
    }
  EXPECT_EQ(wrong, 0);
  DeleteObject(palette);
}

TEST_P(EveryBackEnd, CopiesTheBufferToTheClipboardAsABottomUpDib) {
  const int w = 37, h = 21;
  TestWindow win(64, 64);
  Library lib(GetParam().version, GetParam().loader);
  DIBRA* d = lib.get();
  DibraInitEx(d, win.hwnd());
  DistinctColours(d->colours);
  DibraSize(d, w, h, DibraColourTable{}, nullptr);
  for (int i = 0; i < 256; ++i) d->colours[i].rgbReserved = 0x77;  // the copy clears them
  DrawFigure(d);

  ASSERT_TRUE(OpenClipboard(win.hwnd()));
  EmptyClipboard();
  EXPECT_EQ(DibraCopyToClipboard(d), 1);
  CloseClipboard();

  ASSERT_TRUE(OpenClipboard(win.hwnd()));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(data, nullptr);
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(data));
  ASSERT_NE(p, nullptr);
  const size_t stride = (w + 3) & ~3;
  ASSERT_GE(GlobalSize(data), sizeof(BITMAPINFOHEADER) + 1024 + stride * h);
  const BITMAPINFOHEADER* bh = reinterpret_cast<const BITMAPINFOHEADER*>(p);
  EXPECT_EQ(bh->biWidth, w);
  EXPECT_EQ(bh->biHeight, h) << "positive height";
  EXPECT_EQ(bh->biBitCount, 8);
  const DibraColour* colours = reinterpret_cast<const DibraColour*>(p + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Rgb(colours[i]), Rgb(d->colours[i])) << i;
    EXPECT_EQ(colours[i].rgbReserved, 0) << i;
  }
  const uint8_t* rows = p + sizeof(BITMAPINFOHEADER) + 1024;
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rows[(h - 1 - y) * stride + x] != Figure(x, y, w, h)) ++wrong;
  EXPECT_EQ(wrong, 0) << "rows bottom-up, equal to the buffer";
  GlobalUnlock(data);
  CloseClipboard();
}

INSTANTIATE_TEST_SUITE_P(Dibra, EveryBackEnd, ::testing::ValuesIn(kBackEnds),
                         [](const ::testing::TestParamInfo<BackEndCase>& i) { return std::string(i.param.name); });

TEST(DibraWinG, TakesTheRowOrderWinGRecommends) {
  Library lib(kVersionWin31);
  DIBRA* d = lib.get();
  DibraSize(d, 40, 30, DibraColourTable{}, nullptr);
  BITMAPINFO recommended = {};
  using Recommend = BOOL(WINAPI*)(BITMAPINFO*);
  HMODULE wing = GetModuleHandleW(L"wing32.dll");
  ASSERT_NE(wing, nullptr);
  auto fn = reinterpret_cast<Recommend>(reinterpret_cast<void*>(GetProcAddress(wing, "WinGRecommendDIBFormat")));
  ASSERT_TRUE(fn && fn(&recommended));
  const int direction = recommended.bmiHeader.biHeight < 0 ? -1 : 1;
  EXPECT_EQ(d->direction, direction);
  EXPECT_EQ(d->header.biHeight, 30 * direction);
  EXPECT_EQ(d->rowStep, direction < 0 ? 40 : -40);
  EXPECT_NE(d->platform->memoryDC, nullptr);
}

TEST(DibraSizing, ADibSectionKeepsItsTopLeftPictureAcrossResizes) {
  Library lib(kVersionNT4);
  DIBRA* d = lib.get();
  DibraSize(d, 640, 480, DibraColourTable{}, nullptr);
  DibraClear(d, 5);
  DrawFigure(d);
  const std::vector<uint8_t> before = BufferPixels(d);

  DibraSize(d, 800, 600, DibraColourTable{}, nullptr);
  ASSERT_EQ(d->width, 800);
  std::vector<uint8_t> grown = BufferPixels(d);
  ASSERT_EQ(grown.size(), 800u * 600u);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) wrong += grown[y * 800 + x] != before[y * 640 + x];
  EXPECT_EQ(wrong, 0) << "the old picture stays at the top-left";

  DibraSize(d, 300, 200, DibraColourTable{}, nullptr);
  std::vector<uint8_t> shrunk = BufferPixels(d);
  wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) wrong += shrunk[y * 300 + x] != before[y * 640 + x];
  EXPECT_EQ(wrong, 0) << "the right and bottom parts are dropped";

  DibraSize(d, 300, 200, DibraColourTable{}, nullptr);
  EXPECT_EQ(BufferPixels(d), shrunk) << "made again at the same size, picture kept";
}

TEST(DibraSizing, TheSameSizeChangesNothingForThePlainDib) {
  Library lib(kVersionNT4, NoGdiLoader);
  DIBRA* d = lib.get();
  DibraSize(d, 120, 90, DibraColourTable{}, nullptr);
  DrawFigure(d);
  const std::vector<uint8_t> before = BufferPixels(d);
  uint8_t* bits = d->bits;
  DibraSize(d, 120, 90, DibraColourTable{}, nullptr);
  EXPECT_EQ(d->bits, bits);
  EXPECT_EQ(BufferPixels(d), before);
  DibraSize(d, 0, 90, DibraColourTable{}, nullptr);
  EXPECT_EQ(d->width, 120) << "a zero size leaves the buffer alone";
}

TEST(DibraPalette, IsBuiltFromTheRegisteredPatternsArchive) {
  PatFreeFrom(0);
  std::vector<uint8_t> archive = SaverLikeArchive();
  Library lib(kVersionNT4);
  DIBRA* d = lib.get();
  ASSERT_GT(PatEntryDARImage(0, 27, kPatKindResource, archive.data()), 0);
  const std::vector<uint8_t> untouched = archive;
  HPALETTE palette = nullptr;
  DibraSize(d, 0, 0, PatColourTable(0), &palette);  // palette only
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(d->bits, nullptr);
  const DarPalette expected = TestPalette();
  HDC screen = GetDC(nullptr);
  const bool trueColour = GetDeviceCaps(screen, BITSPIXEL) > 8;
  ReleaseDC(nullptr, screen);
  if (trueColour) {
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(d->colours[i].rgbBlue, expected[i].blue) << i;
      EXPECT_EQ(d->colours[i].rgbGreen, expected[i].green) << i;
      EXPECT_EQ(d->colours[i].rgbRed, expected[i].red) << i;
      EXPECT_EQ(d->colours[i].rgbReserved, 0) << i;
    }
  }
  PALETTEENTRY entries[256];
  ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(entries[i].peBlue, d->colours[i].rgbBlue) << i;
  EXPECT_EQ(archive, untouched) << "a resource archive's table is never written";
  DeleteObject(palette);

  // A pattern number at the high-water mark falls back to the own colours.
  DistinctColours(d->colours);
  d->colours[255].rgbBlue = 0;  // marker: build again
  DibraSize(d, 8, 8, PatColourTable(static_cast<unsigned>(PatMark)), nullptr);
  if (trueColour) {
    EXPECT_EQ(d->colours[17].rgbBlue, (17 * 37) & 0xFF);
  }
  PatFreeFrom(0);
}

}  // namespace
