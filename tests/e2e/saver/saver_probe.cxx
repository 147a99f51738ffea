// The probe build of the saver (MipoSV3-probe.scr) for the end-to-end
// tests: the shipped saver's own sources, with the pattern drawing (PatBlit,
// and PatBlitPlain, the frame painter's) wrapped at link time and two
// things the environment asks for.
//
// MIPO_PROBE_LOG=<file>: every pattern drawn is counted per back-buffer
// size and pattern number, with the range of its hot-spot positions, in
// fixed tables; the file is written when the program ends, one line each:
//   draw <buffer width> <buffer height> <pattern> <draws> <min x> <max x> <min y> <max y>
//   mode <width> <height> <bits> refused|passed
// MIPO_PROBE_REFUSE_MODE=1: DirectDraw refuses the program's first display
// mode switch (IDirectDraw::SetDisplayMode), as a driver may refuse a mode
// it has listed; later switches go through. Every switch is logged.
#define CINTERFACE
#include <windows.h>
#include <ddraw.h>

#include <cstdio>

#include "dibra/dibra.h"
#include "patterns/pat_blit.h"

// The linker sends the saver's PatBlit and PatBlitPlain calls here (--wrap
// of the mangled names, see CMakeLists.txt).
extern "C" void __real__Z7PatBlitRK11SurfaceViewRK11DrawRequest(const SurfaceView& view, const DrawRequest& request);
extern "C" void __wrap__Z7PatBlitRK11SurfaceViewRK11DrawRequest(const SurfaceView& view, const DrawRequest& request);
extern "C" void __real__Z12PatBlitPlainRK11SurfaceViewiii(const SurfaceView& view, int pattern, int x, int y);
extern "C" void __wrap__Z12PatBlitPlainRK11SurfaceViewiii(const SurfaceView& view, int pattern, int x, int y);

namespace {

constexpr int kSizes = 8;
constexpr int kPatterns = 64;
constexpr int kModes = 16;

struct PatternDraws {
  long long count;
  int minX, maxX, minY, maxY;
};

struct SizeDraws {
  int width, height;
  PatternDraws patterns[kPatterns];
  long long others;  // pattern numbers kPatterns and above
};

struct ModeCall {
  DWORD width, height, bits;
  bool refused;
};

SizeDraws Sizes[kSizes];
int SizeCount;
long long Unrecorded;  // draws at a buffer size beyond the table
ModeCall Modes[kModes];
int ModeCount;

void Record(int width, int height, uint32_t pattern, int x, int y) {
  int s = 0;
  while (s < SizeCount && (Sizes[s].width != width || Sizes[s].height != height)) ++s;
  if (s == SizeCount) {
    if (SizeCount == kSizes) {
      ++Unrecorded;
      return;
    }
    Sizes[SizeCount++] = SizeDraws{width, height, {}, 0};
  }
  if (pattern >= static_cast<uint32_t>(kPatterns)) {
    ++Sizes[s].others;
    return;
  }
  PatternDraws& p = Sizes[s].patterns[pattern];
  if (p.count++ == 0) {
    p.minX = p.maxX = x;
    p.minY = p.maxY = y;
    return;
  }
  if (x < p.minX) p.minX = x;
  if (x > p.maxX) p.maxX = x;
  if (y < p.minY) p.minY = y;
  if (y > p.maxY) p.maxY = y;
}

using SetDisplayModeCall = HRESULT(WINAPI*)(IDirectDraw*, DWORD, DWORD, DWORD);
SetDisplayModeCall RealSetDisplayMode;

HRESULT WINAPI SetDisplayModeRefusingFirst(IDirectDraw* dd, DWORD width, DWORD height, DWORD bits) {
  const bool refuse = ModeCount == 0;
  if (ModeCount < kModes) Modes[ModeCount++] = ModeCall{width, height, bits, refuse};
  return refuse ? DDERR_UNSUPPORTEDMODE : RealSetDisplayMode(dd, width, height, bits);
}

// Every IDirectDraw object of the system's DirectDraw shares one table of
// methods: replacing its SetDisplayMode once, through an object made for
// the purpose, reaches the objects the saver makes later. The module stays
// loaded, so the table stays as it is.
void RefuseFirstModeSwitch() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 11 > MAX_PATH) return;
  lstrcatW(path, L"\\ddraw.dll");
  HMODULE ddraw = LoadLibraryW(path);
  if (!ddraw) return;
  using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreate")));
  IDirectDraw* dd = nullptr;
  if (!create || create(nullptr, &dd, nullptr) != DD_OK || !dd) return;
  IDirectDrawVtbl* methods = dd->lpVtbl;
  DWORD old = 0;
  if (VirtualProtect(&methods->SetDisplayMode, sizeof methods->SetDisplayMode, PAGE_READWRITE, &old)) {
    RealSetDisplayMode = methods->SetDisplayMode;
    methods->SetDisplayMode = SetDisplayModeRefusingFirst;
    VirtualProtect(&methods->SetDisplayMode, sizeof methods->SetDisplayMode, old, &old);
  }
  dd->lpVtbl->Release(dd);
}

void WriteLog() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"MIPO_PROBE_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  FILE* f = _wfopen(path, L"w");
  if (!f) return;
  for (int s = 0; s < SizeCount; ++s) {
    const SizeDraws& z = Sizes[s];
    for (int k = 0; k < kPatterns; ++k) {
      const PatternDraws& p = z.patterns[k];
      if (p.count)
        std::fprintf(f, "draw %d %d %d %lld %d %d %d %d\n", z.width, z.height, k, p.count, p.minX, p.maxX,
                     p.minY, p.maxY);
    }
    if (z.others) std::fprintf(f, "draw %d %d other %lld\n", z.width, z.height, z.others);
  }
  if (Unrecorded) std::fprintf(f, "unrecorded %lld\n", Unrecorded);
  for (int m = 0; m < ModeCount; ++m)
    std::fprintf(f, "mode %lu %lu %lu %s\n", Modes[m].width, Modes[m].height, Modes[m].bits,
                 Modes[m].refused ? "refused" : "passed");
  std::fclose(f);
}

struct Probe {
  Probe() {
    wchar_t value[8];
    const DWORD n = GetEnvironmentVariableW(L"MIPO_PROBE_REFUSE_MODE", value, 8);
    if (n == 1 && value[0] == L'1') RefuseFirstModeSwitch();
  }
  ~Probe() { WriteLog(); }
};

Probe TheProbe;

}  // namespace

extern "C" void __wrap__Z7PatBlitRK11SurfaceViewRK11DrawRequest(const SurfaceView& view, const DrawRequest& request) {
  Record(view.width, view.height, request.pattern, request.x, request.y);
  __real__Z7PatBlitRK11SurfaceViewRK11DrawRequest(view, request);
}

extern "C" void __wrap__Z12PatBlitPlainRK11SurfaceViewiii(const SurfaceView& view, int pattern, int x, int y) {
  Record(view.width, view.height, static_cast<uint32_t>(pattern), x, y);
  __real__Z12PatBlitPlainRK11SurfaceViewiii(view, pattern, x, y);
}
