// The DIB section back end, on NT and Windows 95 and later: the buffer is a
// DIB section in a memory DC, shown with BitBlt. Its DC outlives full
// screen, holding the picture while DirectDraw surfaces are in use.
#include "dibra/dibra_win32.h"

namespace {

using CreateDIBSectionFn = HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);

HMODULE Gdi32Module;
CreateDIBSectionFn PCreateDIBSection;

// Makes a new DIB section for the header into the section DC and returns it
// with its pixels; null when it cannot be made.
HBITMAP NewSection(DIBRA* d, void** bits) {
  *bits = nullptr;
  if (!PCreateDIBSection || !d->platform->sectionDC) return nullptr;
  HBITMAP section = PCreateDIBSection(d->platform->sectionDC, AsInfo(d), DIB_RGB_COLORS, bits, nullptr, 0);
  if (!section || !*bits) {
    if (section) DeleteObject(section);
    *bits = nullptr;
    return nullptr;
  }
  return section;
}

void Create(DIBRA* d) {
  DibraPlainHeader(d);
  HDC screen = GetDC(nullptr);
  d->platform->sectionDC = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  void* bits = nullptr;
  HBITMAP section = NewSection(d, &bits);
  if (!section) {
    if (d->platform->sectionDC) DeleteDC(d->platform->sectionDC);
    d->platform->sectionDC = nullptr;
    return;
  }
  d->platform->sectionBits = static_cast<uint8_t*>(bits);
  d->bits = d->platform->sectionBits;
  d->platform->memoryDC = d->platform->sectionDC;
  d->platform->oldBitmap = SelectObject(d->platform->sectionDC, section);
}

void Recompute(DIBRA* d) {
  d->platform->memoryDC = d->platform->sectionDC;
  DibraRecomputeFromSection(d, d->platform->sectionBits);
}

void Resize(DIBRA* d, int oldWidth, int oldHeight) {
  void* bits = nullptr;
  HBITMAP section = NewSection(d, &bits);
  if (!section) {
    DibraReleaseMemoryDC(d);
    Recompute(d);
    return;
  }
  DibraKeepPicture(d->bits, oldWidth, oldHeight, static_cast<uint8_t*>(bits), d->width, d->height);
  GdiFlush();
  d->platform->sectionBits = static_cast<uint8_t*>(bits);
  d->bits = d->platform->sectionBits;
  d->platform->memoryDC = d->platform->sectionDC;
  DeleteObject(SelectObject(d->platform->sectionDC, section));
}

int Present(HDC hdc, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!d->platform->memoryDC) return 0;
  return BitBlt(hdc, x, y, w, h, d->platform->memoryDC, xs, ys, SRCCOPY);
}

BOOL Stretch(HDC hdc, int x, int y, int dw, int dh, DIBRA* d, int xs, int ys, int w, int h) {
  return d->platform->memoryDC &&
         StretchBlt(hdc, x, y, dw, dh, d->platform->memoryDC, xs, ys, w, h, SRCCOPY);
}

}  // namespace

bool DibraLoadSection() {
  Gdi32Module = DibraLoadSystemModule(L"GDI32.DLL");
  if (Gdi32Module) PCreateDIBSection = DibraResolve<CreateDIBSectionFn>(Gdi32Module, "CreateDIBSection");
  return PCreateDIBSection != nullptr;
}

void DibraUnloadSection() {
  DibraFreeSystemModule(&Gdi32Module);
  PCreateDIBSection = nullptr;
}

// The section is made again even at an unchanged size.
const DibraBackEndTable DibraSectionBackEnd = {
    DibraBackEnd::DibSection, {DibraLockAlways, DibraUnlockNothing, Present},
    Create, Resize, DibraReleaseMemoryDC, Recompute, Stretch, nullptr, true};
