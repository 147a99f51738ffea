// Reading back what a device context shows, for the programs that look at
// the screen: the end-to-end tests, the graphics library's Windows tests
// and the soak driver.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// The pixels of `area` of a device context as 0x00RRGGBB, top row first,
// into *out. False, with *out empty, when the copy could not be made.
inline bool CopyPixels(HDC source, const RECT& area, std::vector<uint32_t>* out) {
  out->clear();
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  HDC mem = CreateCompatibleDC(source);
  void* bits = nullptr;
  HBITMAP dib = mem ? CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  bool copied = false;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    copied = BitBlt(mem, 0, 0, w, h, source, area.left, area.top, SRCCOPY) != 0;
    GdiFlush();
    if (copied) {
      const uint32_t* px = static_cast<const uint32_t*>(bits);
      out->assign(px, px + static_cast<size_t>(w) * h);
      for (uint32_t& p : *out) p &= 0xFFFFFF;
    }
    SelectObject(mem, old);
  }
  if (dib) DeleteObject(dib);
  if (mem) DeleteDC(mem);
  return copied;
}

// The screen's pixels of `area` (virtual-screen coordinates), likewise.
inline bool CopyScreen(const RECT& area, std::vector<uint32_t>* out) {
  HDC screen = GetDC(nullptr);
  const bool copied = CopyPixels(screen, area, out);
  ReleaseDC(nullptr, screen);
  return copied;
}
