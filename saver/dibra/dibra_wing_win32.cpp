// The WinG back end, on the old non-NT systems that have WING32.DLL: the
// buffer is a WinG bitmap in a WinG DC, in the format WinG recommends.
#include "dibra/dibra_win32.h"

namespace {

using CreateDCFn = HDC(WINAPI*)();
using RecommendDIBFormatFn = BOOL(WINAPI*)(BITMAPINFO*);
using CreateBitmapFn = HBITMAP(WINAPI*)(HDC, BITMAPINFO*, void**);
using BitBltFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int);
using StretchBltFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int);

HMODULE Module;
CreateDCFn PCreateDC;
RecommendDIBFormatFn PRecommendDIBFormat;
CreateBitmapFn PCreateBitmap;
BitBltFn PBitBlt;
StretchBltFn PStretchBlt;

// A WinG bitmap of the header's size in the instance's WinG DC, with its
// pixels; null when it cannot be made.
HBITMAP NewBitmap(DIBRA* d, uint8_t** bits) {
  void* pixels = nullptr;
  HBITMAP bitmap = PCreateBitmap ? PCreateBitmap(d->platform->memoryDC, AsInfo(d), &pixels) : nullptr;
  if (!bitmap || !pixels) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  *bits = static_cast<uint8_t*>(pixels);
  return bitmap;
}

void Create(DIBRA* d) {
  DibraBitmapHeader& h = d->header;
  if (PRecommendDIBFormat && PRecommendDIBFormat(AsInfo(d))) {
    h.biBitCount = kDibraBitsPerPixel;
    h.biCompression = BI_RGB;
    d->direction = h.biHeight < 0 ? -1 : 1;
    DibraSizeHeader(d);
  } else {
    DibraPlainHeader(d);
  }
  d->platform->memoryDC = PCreateDC();
  if (!d->platform->memoryDC) return;
  uint8_t* bits = nullptr;
  HBITMAP bitmap = NewBitmap(d, &bits);
  if (!bitmap) {
    DeleteDC(d->platform->memoryDC);
    d->platform->memoryDC = nullptr;
    return;
  }
  d->bits = bits;
  d->platform->oldBitmap = SelectObject(d->platform->memoryDC, bitmap);
}

void Resize(DIBRA* d, int, int) {
  uint8_t* bits = nullptr;
  HBITMAP bitmap = NewBitmap(d, &bits);
  if (!bitmap) {
    DibraReleaseMemoryDC(d);
    return;
  }
  DeleteObject(SelectObject(d->platform->memoryDC, bitmap));
  d->bits = bits;
}

int Present(HDC hdc, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!d->platform->memoryDC || !PBitBlt) return 0;
  return PBitBlt(hdc, x, y, w, h, d->platform->memoryDC, xs, ys);
}

BOOL Stretch(HDC hdc, int x, int y, int dw, int dh, DIBRA* d, int xs, int ys, int w, int h) {
  return d->platform->memoryDC && PStretchBlt &&
         PStretchBlt(hdc, x, y, dw, dh, d->platform->memoryDC, xs, ys, w, h);
}

}  // namespace

bool DibraLoadWinG() {
  Module = DibraLoadSystemModule(L"WING32.DLL");
  if (!Module) return false;
  PCreateDC = DibraResolve<CreateDCFn>(Module, "WinGCreateDC");
  PRecommendDIBFormat = DibraResolve<RecommendDIBFormatFn>(Module, "WinGRecommendDIBFormat");
  PCreateBitmap = DibraResolve<CreateBitmapFn>(Module, "WinGCreateBitmap");
  PBitBlt = DibraResolve<BitBltFn>(Module, "WinGBitBlt");
  PStretchBlt = DibraResolve<StretchBltFn>(Module, "WinGStretchBlt");
  if (PCreateDC) return true;
  DibraUnloadWinG();
  return false;
}

void DibraUnloadWinG() {
  DibraFreeSystemModule(&Module);
  PCreateDC = nullptr;
  PRecommendDIBFormat = nullptr;
  PCreateBitmap = nullptr;
  PBitBlt = nullptr;
  PStretchBlt = nullptr;
}

const DibraBackEndTable DibraWinGBackEnd = {
    DibraBackEnd::WinG, {DibraLockAlways, DibraUnlockNothing, Present},
    Create, Resize, DibraReleaseMemoryDC, DibraRecomputeRows, Stretch, nullptr, false};
