// Helpers of the library's Windows tests: a visible top-level window, its
// pixels read back, and the library started with a chosen back end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dibra/dibra.h"
#include "dibra/dibra_seams.h"
#include "screen_pixels.h"

inline void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Top-level windows shared by the tests of one program: destroying a
// visible window makes Wine wait for the X server's unmap notice (two
// seconds without a window manager), so each window lives until the
// program ends. TestWindow(n) is the n-th one, resized as asked.
class TestWindow {
 public:
  explicit TestWindow(int width, int height, int index = 0) {
    static HWND windows[4];
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"DibraTestWindow";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
      RegisterClassW(&wc);
      registered = true;
    }
    HWND& hwnd = windows[index];
    if (!hwnd)
      hwnd = CreateWindowExW(WS_EX_TOPMOST, L"DibraTestWindow", L"dibra test", WS_POPUP | WS_VISIBLE, 0, 0,
                             width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    else
      SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, width, height, SWP_SHOWWINDOW);
    hwnd_ = hwnd;
    PumpMessages();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// 0x00RRGGBB pixels, top row first, of a DC's area (0, 0, width, height);
// black where it could not be read, which the test is told.
inline std::vector<uint32_t> ReadPixels(HDC source, int width, int height) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(CopyPixels(source, RECT{0, 0, width, height}, &out)) << "the pixels could not be read";
  out.resize(static_cast<size_t>(width) * height);
  return out;
}

inline std::vector<uint32_t> ReadWindow(HWND hwnd, int width, int height) {
  HDC dc = GetDC(hwnd);
  std::vector<uint32_t> px = ReadPixels(dc, width, height);
  ReleaseDC(hwnd, dc);
  return px;
}

inline uint32_t Rgb(const DibraColour& q) {
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

// A colour table in which every index has its own colour.
inline void DistinctColours(DibraColour* colours) {
  for (int i = 0; i < 256; ++i)
    colours[i] = DibraColour{static_cast<uint8_t>((i * 37) & 0xFF), static_cast<uint8_t>(255 - i),
                         static_cast<uint8_t>(i), 0x5A};
}

// The index pixels of the instance's buffer, top row first.
inline std::vector<uint8_t> BufferPixels(DIBRA* d) {
  SurfaceView v;
  std::vector<uint8_t> out;
  if (!DibraBeginDraw(&v, d)) return out;
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) out.push_back(v.bits[v.topRowOffset + y * v.rowStep + x]);
  DibraEndDraw(d);
  return out;
}

// A figure worth comparing: diagonal bands, a frame and a corner mark.
inline uint8_t Figure(int x, int y, int w, int h) {
  if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return 200;
  if (x < 8 && y < 8) return 17;
  return static_cast<uint8_t>(20 + ((x / 3 + y / 5) % 150));
}

inline void DrawFigure(DIBRA* d) {
  SurfaceView v;
  if (!DibraBeginDraw(&v, d)) return;
  for (int y = v.clipTop; y < v.clipBottom; ++y)
    for (int x = v.clipLeft; x < v.clipRight; ++x)
      v.bits[v.topRowOffset + y * v.rowStep + x] = Figure(x, y, v.width, v.height);
  DibraEndDraw(d);
}

// Version values for the back-end choice.
constexpr DWORD kVersionNT4 = 0x05650004;      // top bit clear
constexpr DWORD kVersionWin31 = 0x80000A03;    // not NT, major 3, minor 10
constexpr DWORD kVersionWin95 = 0xC0000004;    // not NT, major 4

// Starts the library with a chosen version value and module loader and ends
// it (and the seams) when it goes.
class Library {
 public:
  Library(DWORD version, DibraModuleLoader loader = nullptr) {
    version_ = version;
    DibraSetVersionSource([] { return version_; });
    DibraSetModuleLoader(loader);
    DibraInit(&d_);
  }
  ~Library() {
    if (d_.self == &d_) DibraEnd(&d_);
    DibraSetVersionSource(nullptr);
    DibraSetModuleLoader(nullptr);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  DIBRA* get() { return &d_; }

 private:
  static inline DWORD version_ = 0;
  DIBRA d_ = {};
};
