// The plain DIB back end, where neither WinG nor DIB sections are there:
// the buffer is a block of global memory shown with SetDIBitsToDevice.
#include "dibra/dibra_win32.h"

namespace {

uint8_t* Allocate(DWORD size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) GlobalFree(block);
  return static_cast<uint8_t*>(p);
}

void Free(uint8_t* bits) {
  HGLOBAL block = GlobalHandle(bits);
  GlobalUnlock(block);
  GlobalFree(block);
}

void Create(DIBRA* d) {
  DibraPlainHeader(d);
  d->bits = Allocate(static_cast<DWORD>(DibraRowSize(d->width)) * d->header.biHeight);
}

void Resize(DIBRA* d, int, int) {
  DWORD size = d->header.biSizeImage
                   ? d->header.biSizeImage
                   : static_cast<DWORD>(DibraRowSize(d->width)) * d->header.biHeight;
  Free(d->bits);
  d->bits = Allocate(size);
}

void Release(DIBRA* d) {
  if (d->bits) Free(d->bits);
  d->bits = nullptr;
  d->platform->sectionBits = nullptr;
}

int Present(HDC hdc, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!d->bits) return 0;
  return SetDIBitsToDevice(hdc, x, y, w, h, xs, d->height - ys - h, 0, d->height, d->bits,
                           AsInfo(d), DIB_RGB_COLORS);
}

BOOL Stretch(HDC hdc, int x, int y, int dw, int dh, DIBRA* d, int xs, int ys, int w, int h) {
  // The buffer is bottom-up: its source rows count from the bottom.
  return d->bits && StretchDIBits(hdc, x, y, dw, dh, xs, d->height - ys - h, w, h, d->bits,
                                  AsInfo(d), DIB_RGB_COLORS, SRCCOPY) != 0;
}

}  // namespace

const DibraBackEndTable DibraDibBackEnd = {
    DibraBackEnd::Dib, {DibraLockAlways, DibraUnlockNothing, Present},
    Create, Resize, Release, DibraRecomputeRows, Stretch, nullptr, false};
