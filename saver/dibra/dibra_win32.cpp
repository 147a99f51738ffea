// The library instance on Windows: back-end choice, initialisation and
// release, the palette, buffer sizing and presentation.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dibra/dibra_damage.h"
#include "dibra/dibra_error.h"
#include "dibra/dibra_seams.h"
#include "dibra/dibra_win32.h"

namespace {

using WinGCreateDCFn = HDC(WINAPI*)();
using WinGRecommendDIBFormatFn = BOOL(WINAPI*)(BITMAPINFO*);
using WinGCreateBitmapFn = HBITMAP(WINAPI*)(HDC, BITMAPINFO*, void**);
using WinGBitBltFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int);
using WinGStretchBltFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int);
using CreateDIBSectionFn = HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);

HMODULE Gdi32Module;
HMODULE SecondModule;  // WING32.DLL or DDRAW.DLL
CreateDIBSectionFn PCreateDIBSection;
WinGCreateDCFn PWinGCreateDC;
WinGRecommendDIBFormatFn PWinGRecommendDIBFormat;
WinGCreateBitmapFn PWinGCreateBitmap;
WinGBitBltFn PWinGBitBlt;
WinGStretchBltFn PWinGStretchBlt;

DibraVersionSource VersionSource;
DibraModuleLoader ModuleLoader;

BITMAPINFO* AsInfo(DIBRA* d) { return reinterpret_cast<BITMAPINFO*>(d); }

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Only the copy in the system directory may be loaded: never one that sits
// beside the program or in the current directory.
HMODULE LoadSystemModule(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(dir, n);
  path += L'\\';
  path += name;
  return ModuleLoader ? ModuleLoader(path.c_str()) : LoadLibraryW(path.c_str());
}

// The named mutex that marks an instance's life; nobody waits on it.
class LibraryMutex {
 public:
  LibraryMutex() {
    char name[48];
    std::snprintf(name, sizeof name, "Dibra(%d-%d)",
                  static_cast<int>(reinterpret_cast<intptr_t>(GetCurrentProcess())), 0);
    handle_ = CreateMutexA(nullptr, TRUE, name);
  }
  ~LibraryMutex() {
    if (!handle_) return;
    ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
  LibraryMutex(const LibraryMutex&) = delete;
  LibraryMutex& operator=(const LibraryMutex&) = delete;

 private:
  HANDLE handle_;
};

int PresentDib(HDC hdc, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!d->bits) return 0;
  return SetDIBitsToDevice(hdc, x, y, w, h, xs, d->height - ys - h, 0, d->height, d->bits,
                           AsInfo(d), DIB_RGB_COLORS);
}

int PresentWinG(HDC hdc, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!d->platform->memoryDC || !PWinGBitBlt) return 0;
  return PWinGBitBlt(hdc, x, y, w, h, d->platform->memoryDC, xs, ys);
}

int PresentSection(HDC hdc, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!d->platform->memoryDC) return 0;
  return BitBlt(hdc, x, y, w, h, d->platform->memoryDC, xs, ys, SRCCOPY);
}

void ChooseBackEnd(DWORD version) {
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  DibraKind = DibraBackEnd::Dib;
  SecondModule = nullptr;
  if ((version & 0x80000000u) && (version & 0xFF) < 4) {
    SecondModule = LoadSystemModule(L"WING32.DLL");
    if (SecondModule) {
      PWinGCreateDC = Resolve<WinGCreateDCFn>(SecondModule, "WinGCreateDC");
      PWinGRecommendDIBFormat = Resolve<WinGRecommendDIBFormatFn>(SecondModule, "WinGRecommendDIBFormat");
      PWinGCreateBitmap = Resolve<WinGCreateBitmapFn>(SecondModule, "WinGCreateBitmap");
      PWinGBitBlt = Resolve<WinGBitBltFn>(SecondModule, "WinGBitBlt");
      PWinGStretchBlt = Resolve<WinGStretchBltFn>(SecondModule, "WinGStretchBlt");
      if (PWinGCreateDC) {
        DibraKind = DibraBackEnd::WinG;
      } else {
        FreeLibrary(SecondModule);
        SecondModule = nullptr;
      }
    }
  } else {
    Gdi32Module = LoadSystemModule(L"GDI32.DLL");
    if (Gdi32Module) PCreateDIBSection = Resolve<CreateDIBSectionFn>(Gdi32Module, "CreateDIBSection");
    if (PCreateDIBSection) DibraKind = DibraBackEnd::DibSection;
    DibraDirectDrawCreate = nullptr;
    if (DibraKind == DibraBackEnd::DibSection) {
      SecondModule = LoadSystemModule(L"DDRAW.DLL");
      if (SecondModule) {
        DibraDirectDrawCreate = Resolve<DirectDrawCreateFn>(SecondModule, "DirectDrawCreate");
        if (!DibraDirectDrawCreate) {
          FreeLibrary(SecondModule);
          SecondModule = nullptr;
        }
      }
    }
  }
  SetErrorMode(previous);
  DibraInstallRoutines();
}

void UnloadModules() {
  if (SecondModule) FreeLibrary(SecondModule);
  if (Gdi32Module) FreeLibrary(Gdi32Module);
  SecondModule = Gdi32Module = nullptr;
  PCreateDIBSection = nullptr;
  PWinGCreateDC = nullptr;
  PWinGRecommendDIBFormat = nullptr;
  PWinGCreateBitmap = nullptr;
  PWinGBitBlt = nullptr;
  PWinGStretchBlt = nullptr;
  DibraDirectDrawCreate = nullptr;
}

// Frees whatever buffer the instance holds under the current kind; the bits
// pointer is null afterwards.
void ReleaseBuffer(DIBRA* d) {
  if (d->platform->memoryDC) {
    if (d->platform->oldBitmap) DeleteObject(SelectObject(d->platform->memoryDC, d->platform->oldBitmap));
    DeleteDC(d->platform->memoryDC);
    if (d->platform->sectionDC == d->platform->memoryDC) d->platform->sectionDC = nullptr;
    d->platform->memoryDC = nullptr;
    d->platform->oldBitmap = nullptr;
  } else if (DibraKind == DibraBackEnd::Dib && d->bits) {
    HGLOBAL block = GlobalHandle(d->bits);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  d->bits = nullptr;
  d->platform->sectionBits = nullptr;
}

uint8_t* AllocateDib(DWORD size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) GlobalFree(block);
  return static_cast<uint8_t*>(p);
}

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

// Gives a buffer that exists a new size. On failure the buffer is released
// and the bits pointer stays null, so that nothing draws into it.
void ResizeBuffer(DIBRA* d, int oldWidth, int oldHeight) {
  d->header.biWidth = d->width;
  d->header.biHeight = d->height * d->direction;
  switch (DibraKind) {
    case DibraBackEnd::Dib: {
      DWORD size = d->header.biSizeImage
                       ? d->header.biSizeImage
                       : static_cast<DWORD>(DibraRowSize(d->width)) * d->header.biHeight;
      HGLOBAL old = GlobalHandle(d->bits);
      GlobalUnlock(old);
      GlobalFree(old);
      d->bits = AllocateDib(size);
      break;
    }
    case DibraBackEnd::WinG: {
      void* bits = nullptr;
      HBITMAP bitmap = PWinGCreateBitmap ? PWinGCreateBitmap(d->platform->memoryDC, AsInfo(d), &bits) : nullptr;
      if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        ReleaseBuffer(d);
        break;
      }
      DeleteObject(SelectObject(d->platform->memoryDC, bitmap));
      d->bits = static_cast<uint8_t*>(bits);
      break;
    }
    case DibraBackEnd::DibSection: {
      void* bits = nullptr;
      HBITMAP section = NewSection(d, &bits);
      if (!section) {
        ReleaseBuffer(d);
        DibraRecompute(d);
        break;
      }
      DibraKeepPicture(d->bits, oldWidth, oldHeight, static_cast<uint8_t*>(bits), d->width, d->height);
      GdiFlush();
      d->platform->sectionBits = static_cast<uint8_t*>(bits);
      d->bits = d->platform->sectionBits;
      d->platform->memoryDC = d->platform->sectionDC;
      DeleteObject(SelectObject(d->platform->sectionDC, section));
      break;
    }
    case DibraBackEnd::DirectDraw:
      break;
  }
}

void CreateBuffer(DIBRA* d) {
  DibraBitmapHeader& h = d->header;
  bool recommended = false;
  if (DibraKind == DibraBackEnd::WinG && PWinGRecommendDIBFormat && PWinGRecommendDIBFormat(AsInfo(d))) {
    recommended = true;
    h.biBitCount = kDibraBitsPerPixel;
    h.biCompression = BI_RGB;
    d->direction = h.biHeight < 0 ? -1 : 1;
  }
  if (!recommended) {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biPlanes = 1;
    h.biBitCount = kDibraBitsPerPixel;
    h.biCompression = BI_RGB;
    h.biSizeImage = h.biClrUsed = h.biClrImportant = 0;
    d->direction = 1;
  }
  h.biWidth = d->width;
  h.biHeight = d->height * d->direction;
  switch (DibraKind) {
    case DibraBackEnd::Dib:
      d->bits = AllocateDib(static_cast<DWORD>(DibraRowSize(d->width)) * h.biHeight);
      break;
    case DibraBackEnd::WinG: {
      d->platform->memoryDC = PWinGCreateDC();
      if (!d->platform->memoryDC) break;
      void* bits = nullptr;
      HBITMAP bitmap = PWinGCreateBitmap ? PWinGCreateBitmap(d->platform->memoryDC, AsInfo(d), &bits) : nullptr;
      if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(d->platform->memoryDC);
        d->platform->memoryDC = nullptr;
        break;
      }
      d->bits = static_cast<uint8_t*>(bits);
      d->platform->oldBitmap = SelectObject(d->platform->memoryDC, bitmap);
      break;
    }
    case DibraBackEnd::DibSection: {
      HDC screen = GetDC(nullptr);
      d->platform->sectionDC = CreateCompatibleDC(screen);
      ReleaseDC(nullptr, screen);
      void* bits = nullptr;
      HBITMAP section = NewSection(d, &bits);
      if (!section) {
        if (d->platform->sectionDC) DeleteDC(d->platform->sectionDC);
        d->platform->sectionDC = nullptr;
        break;
      }
      d->platform->sectionBits = static_cast<uint8_t*>(bits);
      d->bits = d->platform->sectionBits;
      d->platform->memoryDC = d->platform->sectionDC;
      d->platform->oldBitmap = SelectObject(d->platform->sectionDC, section);
      break;
    }
    case DibraBackEnd::DirectDraw:
      break;
  }
}

bool Initialised(const DIBRA* d) { return d && d->self == d; }

// The palette step of DibraSize.
void InstallPalette(DIBRA* d, DibraColourTable table, HPALETTE* paletteOut) {
  DibraColour* source = table.colours ? table.colours : d->colours;
  const int fixStatics = table.colours ? table.fixStatics : 1;
  DibraBuildLogicalPalette(source, fixStatics);
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = DibraLogical.entries[i];
    d->colours[i] = DibraColour{e.peBlue, e.peGreen, e.peRed, 0};
  }
  if (paletteOut) *paletteOut = CreatePalette(reinterpret_cast<LOGPALETTE*>(&DibraLogical));
  if (DibraKind == DibraBackEnd::DirectDraw && d->platform->ddPalette)
    d->platform->ddPalette->SetEntries(0, 0, 256, DibraLogical.entries);
}

}  // namespace

DibraLogPalette DibraLogical;
DirectDrawCreateFn DibraDirectDrawCreate;

void DibraSetVersionSource(DibraVersionSource source) { VersionSource = source; }
void DibraSetModuleLoader(DibraModuleLoader loader) { ModuleLoader = loader; }

void DibraInstallRoutines() {
  switch (DibraKind) {
    case DibraBackEnd::Dib:
      DibraCurrent = {DibraLockAlways, DibraUnlockNothing, PresentDib};
      break;
    case DibraBackEnd::WinG:
      DibraCurrent = {DibraLockAlways, DibraUnlockNothing, PresentWinG};
      break;
    case DibraBackEnd::DibSection:
      DibraCurrent = {DibraLockAlways, DibraUnlockNothing, PresentSection};
      break;
    case DibraBackEnd::DirectDraw:
      DibraCurrent = {DibraDirectDrawLock, DibraDirectDrawUnlock, DibraDirectDrawPresent};
      break;
  }
}

void DibraRecompute(DIBRA* d) {
  DibraPlatform& p = *d->platform;
  if (DibraKind == DibraBackEnd::DibSection) p.memoryDC = p.sectionDC;
  if (DibraKind == DibraBackEnd::DirectDraw) p.memoryDC = nullptr;
  DibraRecomputeGeometry(d, p.sectionBits);
}

void DibraRecomputeAll() {
  for (int i = 0; i < DibraSlotCount; ++i)
    if (DibraSlots[i].instance) DibraRecompute(DibraSlots[i].instance);
}

void DibraResetSystemPalette() {
  DibraLogPalette black = {};
  black.version = 0x300;
  black.count = 256;
  for (PALETTEENTRY& e : black.entries) e.peFlags = PC_NOCOLLAPSE;
  HDC screen = GetDC(nullptr);
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&black));
  if (palette) {
    HPALETTE previous = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
    SelectPalette(screen, previous, FALSE);
    DeleteObject(palette);
  }
  ReleaseDC(nullptr, screen);
}

void DibraBuildLogicalPalette(DibraColour* source, int fixStatics) {
  DibraLogical.version = 0x300;
  DibraLogical.count = 256;
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  const bool primary = DibraPrimary != nullptr;
  DibraPaletteEntry statics[2 * kDibraStatics] = {};
  if (DibraStaticCount(depth, primary)) {
    PALETTEENTRY sys[2 * kDibraStatics] = {};
    GetSystemPaletteEntries(screen, 0, kDibraStatics, sys);
    GetSystemPaletteEntries(screen, 256 - kDibraStatics, kDibraStatics, sys + kDibraStatics);
    for (int i = 0; i < 2 * kDibraStatics; ++i)
      statics[i] = DibraPaletteEntry{sys[i].peRed, sys[i].peGreen, sys[i].peBlue, sys[i].peFlags};
  }
  ReleaseDC(nullptr, screen);
  static_assert(sizeof(DibraPaletteEntry) == sizeof(PALETTEENTRY), "same layout");
  DibraBuildPalette(source, fixStatics, depth, primary, statics,
                    reinterpret_cast<DibraPaletteEntry*>(DibraLogical.entries));
}

void DibraInit(DIBRA* instance) { DibraInitEx(instance, nullptr); }

void DibraInitEx(DIBRA* d, HWND window) {
  if (!d) return;
  DibraInstallErrorBox();
  const DWORD version = VersionSource ? VersionSource() : GetVersion();
  LibraryMutex mutex;
  DibraRegistration r = DibraRegister(d);
  if (r != DibraRegistration::New) {
    if (!d->window) d->window = window;
    return;
  }
  // The back end's objects: made once per instance life, not per frame.
  DibraPlatform* platform = new (std::nothrow) DibraPlatform{};
  if (!platform) {
    DibraUnregister(d);
    if (!d->window) d->window = window;
    return;
  }
  ++DibraUseCount;
  d->platform = platform;
  d->bits = nullptr;
  d->topRowOffset = 0;
  d->pitch = d->rowStep = 0;
  d->width = d->height = 0;
  d->window = window;
  d->self = d;
  d->lockCount = 0;
  d->direction = 1;
  d->zoom = 1;
  d->colours[255].rgbBlue = 0;
  std::memset(&d->header, 0, sizeof d->header);
  d->clip = DibraRect{0, 0, 0, 0};
  DibraResetSystemPalette();
  if (DibraUseCount == 1) ChooseBackEnd(version);
}

void DibraEnd(DIBRA* d) {
  if (!Initialised(d)) {
    DibraError(-8, "DibraEnd");
    return;
  }
  LibraryMutex mutex;
  // Leaving full screen needs the slots: do it before unregistering.
  const bool registered = [&] {
    for (int i = 0; i < DibraSlotCount; ++i)
      if (DibraSlots[i].instance == d) return true;
    return false;
  }();
  if (registered && DibraGetFullScreen() == d) DibraScreenMode(d, 0);
  if (DibraUnregister(d)) {
    if (d->bits) ReleaseBuffer(d);
    if (--DibraUseCount <= 0) {
      DibraUseCount = 0;
      UnloadModules();
      DibraKind = DibraBackEnd::Dib;
      DibraInstallRoutines();
    }
  }
  delete d->platform;
  d->platform = nullptr;
  d->self = nullptr;
}

void DibraSize(DIBRA* d, int width, int height, DibraColourTable source, HPALETTE* paletteOut) {
  if (!Initialised(d)) {
    DibraError(-8, "DibraSize");
    return;
  }
  if (paletteOut || d->colours[255].rgbBlue == 0) InstallPalette(d, source, paletteOut);
  if (width <= 0 || height <= 0) return;
  if (width == d->width && height == d->height && DibraKind != DibraBackEnd::DibSection) return;
  if (DibraGetFullScreen() == d) DibraScreenMode(d, 0);
  const int oldWidth = d->width, oldHeight = d->height;
  d->width = width;
  d->height = height;
  if (d->bits)
    ResizeBuffer(d, oldWidth, oldHeight);
  else
    CreateBuffer(d);
  DibraRecompute(d);
}

int DibraPresent(DIBRA* d, HDC hdc, int x, int y) {
  if (!Initialised(d) || !DibraCurrent.present) return 0;
  SetStretchBltMode(hdc, COLORONCOLOR);
  return DibraCurrent.present(hdc, x, y, d->width, d->height, d, 0, 0);
}

int DibraPresentRects(DIBRA* d, HDC hdc, int x, int y, const DibraRect* rects, int count) {
  if (!Initialised(d) || !DibraCurrent.present) return 0;
  SetStretchBltMode(hdc, COLORONCOLOR);
  DibraRect sorted[kDibraMaxRects];
  int ends[kDibraMaxRects];
  int ok = 1;
  for (int first = 0; first < count; first += kDibraMaxRects) {
    const int n = std::min(count - first, kDibraMaxRects);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      const DibraRect r = DibraClipRect(rects[first + i], d->width, d->height);
      if (r.right > r.left && r.bottom > r.top) sorted[kept++] = r;
    }
    const int groups = DibraPresentGroups(sorted, kept, ends);
    for (int g = 0, i = 0; g < groups; ++g) {
      for (; i < ends[g]; ++i) {
        const DibraRect& r = sorted[i];
        if (!DibraCurrent.present(hdc, x + r.left, y + r.top, r.right - r.left, r.bottom - r.top, d,
                                  r.left, r.top))
          ok = 0;
      }
      // Wine keeps one box around everything drawn into a window until the
      // thread next looks at its messages, and only then sends it to the X
      // server; a zero wait for no input is such a look, so each group
      // travels as its own small box (the message loop takes the last).
      // On Windows it returns at once.
      if (g + 1 < groups || first + n < count) {
        GdiFlush();
        MsgWaitForMultipleObjectsEx(0, nullptr, 0, 0, 0);
      }
    }
  }
  return ok;
}

int DibraPresentScaled(DIBRA* d, HDC hdc, int x, int y, int scale, const DibraRect* rects, int count) {
  if (scale == 1) return DibraPresentRects(d, hdc, x, y, rects, count);
  if (!Initialised(d) || scale < 1 || DibraKind == DibraBackEnd::DirectDraw) return 0;
  // COLORONCOLOR stretches by repeating source pixels: at a whole scale
  // every pixel becomes an exact block.
  SetStretchBltMode(hdc, COLORONCOLOR);
  int ok = 1;
  for (int i = 0; i < count; ++i) {
    const DibraRect r = DibraClipRect(rects[i], d->width, d->height);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) continue;
    const int dx = x + r.left * scale, dy = y + r.top * scale;
    BOOL done = FALSE;
    switch (DibraKind) {
      case DibraBackEnd::Dib:
        // The buffer is bottom-up: its source rows count from the bottom.
        done = d->bits && StretchDIBits(hdc, dx, dy, w * scale, h * scale, r.left, d->height - r.bottom, w, h,
                                        d->bits, AsInfo(d), DIB_RGB_COLORS, SRCCOPY) != 0;
        break;
      case DibraBackEnd::WinG:
        done = d->platform->memoryDC && PWinGStretchBlt &&
               PWinGStretchBlt(hdc, dx, dy, w * scale, h * scale, d->platform->memoryDC, r.left, r.top, w, h);
        break;
      default:
        done = d->platform->memoryDC && StretchBlt(hdc, dx, dy, w * scale, h * scale, d->platform->memoryDC,
                                                   r.left, r.top, w, h, SRCCOPY);
        break;
    }
    if (!done) ok = 0;
  }
  return ok;
}

void DibraClear(DIBRA* d, int colour) {
  if (!Initialised(d)) return;
  if (d->platform->surface) {
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = static_cast<DWORD>(colour);
    RECT r = {0, 0, d->width, d->height};
    if (d->platform->surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx) == DD_OK) return;
  }
  if (!DibraCurrent.lock(d)) return;
  DibraFillRows(d->bits, d->width, d->height, d->pitch, static_cast<uint8_t>(colour));
  DibraCurrent.unlock(d);
}

int DibraCopyToClipboard(DIBRA* d) {
  SurfaceView view;
  if (!Initialised(d) || !DibraBeginDraw(&view, d)) return 0;
  const size_t stride = DibraRowSize(view.width);
  const size_t head = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE,
                              head + static_cast<size_t>(view.height) * stride);
  if (!block) {
    DibraEndDraw(d);
    return 0;
  }
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    DibraEndDraw(d);
    return 0;
  }
  std::memcpy(p, d, head);
  BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(p);
  if (h->biHeight < 0) h->biHeight = -h->biHeight;
  RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(p + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) colours[i].rgbReserved = 0;
  DibraPackBottomUp(view, p + head);
  GlobalUnlock(block);
  DibraEndDraw(d);
  if (SetClipboardData(CF_DIB, block)) return 1;
  GlobalFree(block);  // not taken: still ours
  return 0;
}
