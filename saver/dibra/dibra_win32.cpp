// The library instance on Windows: the choice of back end, initialisation
// and release, buffer sizing and presentation, each through the routine
// table of the back end in use.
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

DibraVersionSource VersionSource;
DibraModuleLoader ModuleLoader;

// The named mutex that marks an instance's life. Nobody waits on it; it is
// taken because other programs built on the library may look for it.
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

// Old non-NT systems (below major version 4) use WinG where it is there;
// the others DIB sections, with DirectDraw for full screen where it is
// there; a plain DIB when the chosen one cannot be loaded.
const DibraBackEndTable& ChooseBackEnd(DWORD version) {
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  const DibraBackEndTable* chosen = &DibraDibBackEnd;
  if ((version & 0x80000000u) && (version & 0xFF) < 4) {
    if (DibraLoadWinG()) chosen = &DibraWinGBackEnd;
  } else if (DibraLoadSection()) {
    chosen = &DibraSectionBackEnd;
    DibraLoadDirectDraw();
  }
  SetErrorMode(previous);
  return *chosen;
}

void UnloadModules() {
  DibraUnloadWinG();
  DibraUnloadDirectDraw();
  DibraUnloadSection();
}


}  // namespace

const DibraBackEndTable* DibraBackEndInUse = &DibraDibBackEnd;

void DibraUseBackEnd(const DibraBackEndTable& backEnd) {
  DibraBackEndInUse = &backEnd;
  DibraKind = backEnd.kind;
  DibraCurrent = backEnd.draw;
}

void DibraSetVersionSource(DibraVersionSource source) { VersionSource = source; }
void DibraSetModuleLoader(DibraModuleLoader loader) { ModuleLoader = loader; }

// Only the copy in the system directory may be loaded: never one that sits
// beside the program or in the current directory.
HMODULE DibraLoadSystemModule(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(dir, n);
  path += L'\\';
  path += name;
  return ModuleLoader ? ModuleLoader(path.c_str()) : LoadLibraryW(path.c_str());
}

void DibraFreeSystemModule(HMODULE* module) {
  if (*module) FreeLibrary(*module);
  *module = nullptr;
}

void DibraReleaseMemoryDC(DIBRA* d) {
  DibraPlatform& p = *d->platform;
  if (p.memoryDC) {
    if (p.oldBitmap) DeleteObject(SelectObject(p.memoryDC, p.oldBitmap));
    DeleteDC(p.memoryDC);
    if (p.sectionDC == p.memoryDC) p.sectionDC = nullptr;
    p.memoryDC = nullptr;
    p.oldBitmap = nullptr;
  }
  d->bits = nullptr;
  p.sectionBits = nullptr;
}

void DibraSizeHeader(DIBRA* d) {
  d->header.biWidth = d->width;
  d->header.biHeight = d->height * d->direction;
}

void DibraPlainHeader(DIBRA* d) {
  DibraBitmapHeader& h = d->header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biPlanes = 1;
  h.biBitCount = kDibraBitsPerPixel;
  h.biCompression = BI_RGB;
  h.biSizeImage = h.biClrUsed = h.biClrImportant = 0;
  d->direction = 1;
  DibraSizeHeader(d);
}

void DibraRecomputeAll() {
  for (int i = 0; i < DibraSlotCount; ++i)
    if (DIBRA* d = DibraSlots[i].instance) DibraBackEndInUse->recompute(d);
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
  if (DibraUseCount == 1) DibraUseBackEnd(ChooseBackEnd(version));
}

void DibraEnd(DIBRA* d) {
  if (!DibraInitialised(d)) {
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
    if (d->bits) DibraBackEndInUse->release(d);
    if (--DibraUseCount <= 0) {
      DibraUseCount = 0;
      UnloadModules();
      DibraUseBackEnd(DibraDibBackEnd);
    }
  }
  delete d->platform;
  d->platform = nullptr;
  d->self = nullptr;
}

void DibraSize(DIBRA* d, int width, int height, DibraColourTable source, HPALETTE* paletteOut) {
  if (!DibraInitialised(d)) {
    DibraError(-8, "DibraSize");
    return;
  }
  if (paletteOut || d->colours[255].rgbBlue == 0) DibraInstallPalette(d, source, paletteOut);
  if (width <= 0 || height <= 0) return;
  const DibraBackEndTable& backEnd = *DibraBackEndInUse;
  if (width == d->width && height == d->height && !backEnd.remakesAtSameSize) return;
  if (DibraGetFullScreen() == d) DibraScreenMode(d, 0);
  const int oldWidth = d->width, oldHeight = d->height;
  d->width = width;
  d->height = height;
  // Leaving full screen above may have changed the back end.
  if (d->bits) {
    DibraSizeHeader(d);
    DibraBackEndInUse->resize(d, oldWidth, oldHeight);
  } else {
    DibraBackEndInUse->create(d);
  }
  DibraBackEndInUse->recompute(d);
}

int DibraPresent(DIBRA* d, HDC hdc, int x, int y) {
  if (!DibraInitialised(d) || !DibraCurrent.present) return 0;
  SetStretchBltMode(hdc, COLORONCOLOR);
  return DibraCurrent.present(hdc, x, y, d->width, d->height, d, 0, 0);
}

void DibraPushPresented() {
  GdiFlush();
  // A zero wait for no input is a look at the thread's messages.
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, 0, 0);
}

namespace {

// Transfers the rectangles (clipped to the buffer) group by group, pushing
// each group but the last to the screen on its own (the message loop takes
// the last); the rectangles are shown scale times their size.
// transfer(r) copies one clipped rectangle; 1 when every one did.
template <class Transfer>
int PresentInGroups(const DIBRA* d, const DibraRect* rects, int count, int scale, Transfer&& transfer) {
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
    const int groups = DibraPresentGroups(sorted, kept, ends, kDibraGroupSlack / (int64_t{scale} * scale));
    for (int g = 0, i = 0; g < groups; ++g) {
      for (; i < ends[g]; ++i)
        if (!transfer(sorted[i])) ok = 0;
      if (g + 1 < groups || first + n < count) DibraPushPresented();
    }
  }
  return ok;
}

}  // namespace

int DibraPresentRects(DIBRA* d, HDC hdc, int x, int y, const DibraRect* rects, int count) {
  if (!DibraInitialised(d) || !DibraCurrent.present) return 0;
  SetStretchBltMode(hdc, COLORONCOLOR);
  return PresentInGroups(d, rects, count, 1, [&](const DibraRect& r) {
    return DibraCurrent.present(hdc, x + r.left, y + r.top, r.right - r.left, r.bottom - r.top, d, r.left,
                                r.top) != 0;
  });
}

int DibraPresentScaled(DIBRA* d, HDC hdc, int x, int y, int scale, const DibraRect* rects, int count) {
  if (scale == 1) return DibraPresentRects(d, hdc, x, y, rects, count);
  const auto stretch = DibraBackEndInUse->stretch;
  if (!DibraInitialised(d) || scale < 1 || !stretch) return 0;
  // COLORONCOLOR stretches by repeating source pixels: at a whole scale
  // every pixel becomes an exact block.
  SetStretchBltMode(hdc, COLORONCOLOR);
  return PresentInGroups(d, rects, count, scale, [&](const DibraRect& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    return stretch(hdc, x + r.left * scale, y + r.top * scale, w * scale, h * scale, d, r.left, r.top, w, h) != 0;
  });
}

void DibraClear(DIBRA* d, int colour) {
  if (!DibraInitialised(d)) return;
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
