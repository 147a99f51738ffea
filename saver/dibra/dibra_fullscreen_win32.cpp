// Full-screen mode through DirectDraw: the mode list, entering and leaving,
// activation, and the DirectDraw back end in use while an instance holds
// full screen (the surface lock, presentation to the primary surface).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dibra/dibra_error.h"
#include "dibra/dibra_modes.h"
#include "dibra/dibra_win32.h"

IDirectDraw* DibraDirectDraw;
IDirectDrawSurface* DibraPrimary;
DIBRA* DibraOwner;
DDSURFACEDESC DibraLockDesc;
int DibraFullScreenActive;
DirectDrawCreateFn DibraDirectDrawCreate;

namespace {

HMODULE DirectDrawModule;


HRESULT WINAPI OnMode(DDSURFACEDESC* desc, void*) {
  DibraAddMode(&DibraModes, static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight),
               static_cast<int>(desc->ddpfPixelFormat.dwRGBBitCount));
  return DDENUMRET_OK;
}

void ReleaseDirectDraw(HWND window) {
  if (!DibraDirectDraw) return;
  DibraDirectDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
  DibraDirectDraw->Release();
  DibraDirectDraw = nullptr;
}

void ReleaseAllSurfaces() {
  for (int i = 0; i < DibraSlotCount; ++i) {
    DIBRA* d = DibraSlots[i].instance;
    if (!d) continue;
    if (d->platform->surface) d->platform->surface->Release();
    d->platform->surface = nullptr;
    if (d->platform->ddPalette) d->platform->ddPalette->Release();
    d->platform->ddPalette = nullptr;
  }
  if (DibraPrimary) DibraPrimary->Release();
  DibraPrimary = nullptr;
}

HDC SurfaceDC(IDirectDrawSurface* surface) {
  HDC dc = nullptr;
  HRESULT hr;
  do hr = surface->GetDC(&dc);
  while (hr == DDERR_WASSTILLDRAWING);
  return hr == DD_OK ? dc : nullptr;
}

void FillPrimary(int colour, int width, int height) {
  if (!DibraPrimary) return;
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = static_cast<DWORD>(colour);
  RECT r = {0, 0, width, height};
  DibraPrimary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

IDirectDrawSurface* CreateSurface(DWORD flags, DWORD caps, int width, int height) {
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.ddsCaps.dwCaps = caps;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  IDirectDrawSurface* surface = nullptr;
  if (DibraDirectDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK) return nullptr;
  return surface;
}

bool Enter(DIBRA* d, int mode, unsigned flags) {
  const ModeEntry m = DibraModes.modes[mode];
  if (!IsWindowVisible(d->window)) ShowWindow(d->window, SW_SHOW);
  if (DibraDirectDraw->SetDisplayMode(m.width, m.height, kDibraBitsPerPixel) != DD_OK) return false;
  d->zoom = 1;
  ValidateRect(d->window, nullptr);
  UpdateWindow(d->window);
  GdiFlush();

  DibraPrimary = CreateSurface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0);
  if (!DibraPrimary) {
    DibraDirectDraw->RestoreDisplayMode();
    return false;
  }
  for (int i = 0; i < DibraSlotCount; ++i) {
    InstanceSlot& s = DibraSlots[i];
    DIBRA* other = s.instance;
    if (!other) continue;
    // A copy saved in an earlier full-screen session is of no use now.
    std::free(s.savedPixels);
    s.savedPixels = nullptr;
    s.videoMemory = 1;
    other->platform->surface = nullptr;
    other->platform->ddPalette = nullptr;
    const DWORD sized = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    other->platform->surface = CreateSurface(sized, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY,
                                   other->width, other->height);
    if (!other->platform->surface) {
      s.videoMemory = 0;
      other->platform->surface = CreateSurface(sized, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY,
                                     other->width, other->height);
    }
    if (!other->platform->surface) {
      ReleaseAllSurfaces();
      DibraDirectDraw->RestoreDisplayMode();
      return false;
    }
  }

  DibraOwner = d;
  DibraUseBackEnd(DibraDirectDrawBackEnd);
  DibraRecomputeAll();

  DibraBuildLogicalPalette(d->colours, 1);
  if (DibraDirectDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, DibraLogical.entries,
                                     &d->platform->ddPalette, nullptr) == DD_OK)
    DibraPrimary->SetPalette(d->platform->ddPalette);

  FillPrimary(DibraFirstBlack(reinterpret_cast<DibraPaletteEntry*>(DibraLogical.entries)), m.width,
              m.height);
  RECT area = {0, 0, d->width, d->height};
  ClipCursor(&area);

  for (int i = 0; i < DibraSlotCount; ++i) {
    DIBRA* other = DibraSlots[i].instance;
    if (!other || !other->platform->surface) continue;
    if (HDC dc = SurfaceDC(other->platform->surface)) {
      BitBlt(dc, 0, 0, other->width, other->height, other->platform->sectionDC, 0, 0, SRCCOPY);
      other->platform->surface->ReleaseDC(dc);
    }
  }
  InvalidateRect(d->window, nullptr, FALSE);

  if (flags & DIBRA_SM_CLIPPER) {
    IDirectDrawClipper* clipper = nullptr;
    if (DibraDirectDraw->CreateClipper(0, &clipper, nullptr) == DD_OK) {
      clipper->SetHWnd(0, d->window);
      DibraPrimary->SetClipper(clipper);
      clipper->Release();
    }
  }
  return true;
}

void Leave(DIBRA* d) {
  for (int i = 0; i < DibraSlotCount; ++i) {
    DIBRA* other = DibraSlots[i].instance;
    if (!other || !other->platform->surface) continue;
    if (HDC dc = SurfaceDC(other->platform->surface)) {
      BitBlt(other->platform->sectionDC, 0, 0, other->width, other->height, dc, 0, 0, SRCCOPY);
      other->platform->surface->ReleaseDC(dc);
    }
  }
  int black = 0;
  if (d->platform->ddPalette && d->platform->ddPalette->GetEntries(0, 0, 256, DibraLogical.entries) == DD_OK)
    black = DibraFirstBlack(reinterpret_cast<DibraPaletteEntry*>(DibraLogical.entries));
  FillPrimary(black, d->width, d->height);
  DibraUseBackEnd(DibraSectionBackEnd);
  DibraRecomputeAll();
  ReleaseAllSurfaces();
  if (DibraDirectDraw) DibraDirectDraw->RestoreDisplayMode();
  ReleaseDirectDraw(d->window);
  DibraOwner = nullptr;
  ClipCursor(nullptr);
}

}  // namespace

int DibraScreenMode(DIBRA* d, unsigned flags) {
  for (;;) {
    if (!DibraInitialised(d)) {
      char context[32];
      std::snprintf(context, sizeof context, "DibraScreenMode(%d)", static_cast<int>(flags & 0xFFFF));
      DibraError(-8, context);
      return 0;
    }
    if (!d->window) {
      if (flags & 0xFFFF) DibraError(-6, "DibraInitExでhwndが指定されていません");
      return 0;
    }
    const bool query = (flags & DIBRA_SM_QUERY) != 0;
    if (!query) DibraFullScreenActive = 0;
    if (!(flags & DIBRA_SM_FULLSCREEN)) {
      if (query || DibraOwner != d) return 1;
      Leave(d);
      return 1;
    }
    if (DibraOwner && !query) {
      DibraScreenMode(DibraOwner, 0);
      continue;
    }
    if (!DibraOwner && !(query && DibraModes.count > 0)) {
      bool created = false;
      if (DibraDirectDrawCreate && !DibraDirectDraw) {
        IDirectDraw* dd = nullptr;
        if (DibraDirectDrawCreate(nullptr, &dd, nullptr) == DD_OK && dd) {
          DibraDirectDraw = dd;
          if (dd->SetCooperativeLevel(d->window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWMODEX) != DD_OK) {
            ReleaseDirectDraw(d->window);
          } else {
            std::memset(&DibraLockDesc, 0, sizeof DibraLockDesc);
            DibraLockDesc.dwSize = sizeof DibraLockDesc;
            created = true;
          }
        }
      }
      if (DibraDirectDraw) {
        if (DibraModes.count == 0) DibraDirectDraw->EnumDisplayModes(0, nullptr, nullptr, OnMode);
        if (query && created) ReleaseDirectDraw(d->window);
      }
    }
    const int mode = DibraFindMode(DibraModes, d->width, d->height);
    if (query) return mode >= 0 ? 1 : 0;
    if (!DibraDirectDraw) {
      DibraPrimary = nullptr;
      DibraUseBackEnd(*DibraBackEndInUse);
      DibraRecomputeAll();
      return 0;
    }
    DibraFullScreenActive = 1;
    if (mode >= 0 && Enter(d, mode, flags)) return 1;
    DibraFullScreenActive = 0;
    ReleaseDirectDraw(d->window);
    return 0;
  }
}

namespace {

// Some DirectDraw drivers hand the display back in the desktop's mode when an
// exclusive program is reactivated; the primary then cannot be restored and
// every lock and Blt fails, leaving the screen black. Take the held mode again
// and restore once more.
void RestorePrimary() {
  if (DibraPrimary->Restore() != DDERR_WRONGMODE || !DibraOwner || !DibraDirectDraw) return;
  const int mode = DibraFindMode(DibraModes, DibraOwner->width, DibraOwner->height);
  if (mode < 0) return;
  const ModeEntry m = DibraModes.modes[mode];
  if (DibraDirectDraw->SetDisplayMode(m.width, m.height, kDibraBitsPerPixel) == DD_OK) DibraPrimary->Restore();
}

}  // namespace

int DibraActivate(int active) {
  if (active && DibraPrimary) RestorePrimary();
  for (int i = 0; i < DibraSlotCount; ++i) {
    InstanceSlot& s = DibraSlots[i];
    DIBRA* d = s.instance;
    if (!d || !d->platform->surface || s.videoMemory != 1) continue;
    if (active & 1) {
      if (!s.savedPixels || !DibraCurrent.lock(d)) continue;
      const int bytes = s.saved.right - s.saved.left;
      for (int row = 0; row < s.saved.bottom - s.saved.top; ++row)
        std::memcpy(d->bits + d->topRowOffset + static_cast<ptrdiff_t>(s.saved.top + row) * d->rowStep +
                        s.saved.left,
                    s.savedPixels + static_cast<size_t>(row) * s.savedPitch, bytes);
      DibraCurrent.unlock(d);
      std::free(s.savedPixels);
      s.savedPixels = nullptr;
    } else if (!s.savedPixels) {
      s.saved = DibraRect{0, 0, d->width, d->height};
      if (!DibraCurrent.lock(d)) continue;
      s.savedPitch = DibraRowSize(d->width);
      s.savedPixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s.savedPitch) * d->height));
      if (s.savedPixels) {
        for (int row = 0; row < d->height; ++row)
          std::memcpy(s.savedPixels + static_cast<size_t>(row) * s.savedPitch,
                      d->bits + d->topRowOffset + static_cast<ptrdiff_t>(row) * d->rowStep, d->width);
      }
      DibraCurrent.unlock(d);
    }
  }
  return 1;
}

DIBRA* DibraGetFullScreen() { return DibraOwner; }

namespace {

int Lock(DIBRA* d) {
  if (d->lockCount == 0) {
    if (!d->platform->surface) return 0;
    HRESULT hr = DDERR_GENERIC;
    for (int attempt = 0; attempt < 2; ++attempt) {
      DibraLockDesc.dwSize = sizeof DibraLockDesc;
      DibraLockDesc.dwFlags = 0;
      hr = d->platform->surface->Lock(nullptr, &DibraLockDesc, DDLOCK_WAIT, nullptr);
      if (hr != DDERR_SURFACELOST || attempt == 1) break;
      if (!DibraPrimary || DibraPrimary->Restore() != DD_OK || d->platform->surface->Restore() != DD_OK) break;
    }
    if (hr != DD_OK) return 0;
    d->bits = static_cast<uint8_t*>(DibraLockDesc.lpSurface);
    d->topRowOffset = 0;
    d->rowStep = d->pitch = static_cast<int32_t>(DibraLockDesc.lPitch);
  }
  ++d->lockCount;
  return 1;
}

void Unlock(DIBRA* d) {
  if (d->lockCount <= 0) return;
  if (--d->lockCount > 0) return;
  if (d->platform->surface) d->platform->surface->Unlock(d->bits);
  d->bits = nullptr;
  d->rowStep = d->pitch = 0;
}

int Present(HDC, int x, int y, int w, int h, DIBRA* d, int xs, int ys) {
  if (!DibraPrimary || !d->platform->surface) return 0;
  if (xs < 0) x -= xs, w += xs, xs = 0;
  if (ys < 0) y -= ys, h += ys, ys = 0;
  RECT src = {xs, ys, xs + w, ys + h};
  if (src.right > d->width) src.right = d->width;
  if (src.bottom > d->height) src.bottom = d->height;
  if (src.right <= src.left || src.bottom <= src.top) return 0;
  RECT dst = {x, y, x + (src.right - src.left), y + (src.bottom - src.top)};
  return DibraPrimary->Blt(&dst, d->platform->surface, &src, DDBLT_WAIT, nullptr) == DD_OK;
}

// The buffers are surfaces made on entering full screen: an instance sized
// meanwhile only takes the header; the section DC keeps its own picture.
void HeaderOnly(DIBRA* d) { DibraPlainHeader(d); }
void NoResize(DIBRA*, int, int) {}

void Recompute(DIBRA* d) {
  d->platform->memoryDC = nullptr;
  DibraRecomputeForSurface(d);
}

void ShowPalette(DIBRA* d) {
  if (d->platform->ddPalette) d->platform->ddPalette->SetEntries(0, 0, 256, DibraLogical.entries);
}

}  // namespace

bool DibraLoadDirectDraw() {
  DibraDirectDrawCreate = nullptr;
  DirectDrawModule = DibraLoadSystemModule(L"DDRAW.DLL");
  if (!DirectDrawModule) return false;
  DibraDirectDrawCreate = DibraResolve<DirectDrawCreateFn>(DirectDrawModule, "DirectDrawCreate");
  if (DibraDirectDrawCreate) return true;
  DibraUnloadDirectDraw();
  return false;
}

void DibraUnloadDirectDraw() {
  DibraFreeSystemModule(&DirectDrawModule);
  DibraDirectDrawCreate = nullptr;
}

// Full screen is shown at the buffer's size: no scaled presentation.
const DibraBackEndTable DibraDirectDrawBackEnd = {
    DibraBackEnd::DirectDraw, {Lock, Unlock, Present},
    HeaderOnly, NoResize, DibraReleaseMemoryDC, Recompute, nullptr, ShowPalette, false};
