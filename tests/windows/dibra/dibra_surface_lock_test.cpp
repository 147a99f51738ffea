// The DirectDraw lock routine against a scripted surface: nesting, lost
// surfaces and their restoration, and the colour fill of DibraClear.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "dibra/dibra_win32.h"

namespace {

// Records calls; Lock answers from a script (DD_OK when it runs out).
class FakeSurface : public IDirectDrawSurface {
 public:
  std::deque<HRESULT> lockAnswers;
  HRESULT restoreAnswer = DD_OK;
  HRESULT bltAnswer = DD_OK;
  int locks = 0, unlocks = 0, restores = 0, blts = 0;
  DWORD lastBltFlags = 0, lastFill = 0;
  std::vector<uint8_t> memory = std::vector<uint8_t>(64 * 8, 0);

  STDMETHOD(Lock)(LPRECT, LPDDSURFACEDESC desc, DWORD, HANDLE) override {
    ++locks;
    HRESULT hr = DD_OK;
    if (!lockAnswers.empty()) hr = lockAnswers.front(), lockAnswers.pop_front();
    if (hr == DD_OK) {
      desc->lpSurface = memory.data();
      desc->lPitch = 64;
    }
    return hr;
  }
  STDMETHOD(Unlock)(LPVOID) override { return ++unlocks, DD_OK; }
  STDMETHOD(Restore)() override { return ++restores, restoreAnswer; }
  STDMETHOD(Blt)(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD flags, LPDDBLTFX fx) override {
    ++blts;
    lastBltFlags = flags;
    lastFill = fx ? fx->dwFillColor : 0;
    return bltAnswer;
  }

  STDMETHOD_(HRESULT, QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE) override { return E_NOTIMPL; }
  STDMETHOD(AddOverlayDirtyRect)(LPRECT) override { return E_NOTIMPL; }
  STDMETHOD(BltBatch)(LPDDBLTBATCH, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(BltFast)(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(DeleteAttachedSurface)(DWORD, LPDIRECTDRAWSURFACE) override { return E_NOTIMPL; }
  STDMETHOD(EnumAttachedSurfaces)(LPVOID, LPDDENUMSURFACESCALLBACK) override { return E_NOTIMPL; }
  STDMETHOD(EnumOverlayZOrders)(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK) override { return E_NOTIMPL; }
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS, LPDIRECTDRAWSURFACE*) override { return E_NOTIMPL; }
  STDMETHOD(GetBltStatus)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetCaps)(LPDDSCAPS) override { return E_NOTIMPL; }
  STDMETHOD(GetClipper)(LPDIRECTDRAWCLIPPER*) override { return E_NOTIMPL; }
  STDMETHOD(GetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(GetDC)(HDC*) override { return E_NOTIMPL; }
  STDMETHOD(GetFlipStatus)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetOverlayPosition)(LPLONG, LPLONG) override { return E_NOTIMPL; }
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE*) override { return E_NOTIMPL; }
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT) override { return E_NOTIMPL; }
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(LPDIRECTDRAW, LPDDSURFACEDESC) override { return E_NOTIMPL; }
  STDMETHOD(IsLost)() override { return DD_OK; }
  STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }
  STDMETHOD(SetClipper)(LPDIRECTDRAWCLIPPER) override { return E_NOTIMPL; }
  STDMETHOD(SetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(SetOverlayPosition)(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE) override { return E_NOTIMPL; }
  STDMETHOD(UpdateOverlay)(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDOVERLAYFX) override { return E_NOTIMPL; }
  STDMETHOD(UpdateOverlayDisplay)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UpdateOverlayZOrder)(DWORD, LPDIRECTDRAWSURFACE) override { return E_NOTIMPL; }
};

// An initialised-looking instance of 50 x 8 on the DirectDraw routines.
class SurfaceLock : public ::testing::Test {
 protected:
  void SetUp() override {
    d.self = &d;
    d.platform = &platform;
    d.width = 50;
    d.height = 8;
    d.platform->surface = &surface;
    DibraPrimary = &primary;
    DibraUseBackEnd(DibraDirectDrawBackEnd);
  }
  void TearDown() override {
    DibraPrimary = nullptr;
    DibraUseBackEnd(DibraDibBackEnd);
  }
  FakeSurface surface, primary;
  DibraPlatform platform = {};
  DIBRA d = {};
};

TEST_F(SurfaceLock, NestedLocksReachTheSurfaceOnce) {
  SurfaceView a, b;
  ASSERT_EQ(DibraBeginDraw(&a, &d), 1);
  ASSERT_EQ(DibraBeginDraw(&b, &d), 1);
  EXPECT_EQ(a.bits, surface.memory.data());
  EXPECT_EQ(a.rowStep, 64);
  EXPECT_EQ(a.topRowOffset, 0);
  DibraEndDraw(&d);
  EXPECT_EQ(surface.unlocks, 0);
  DibraEndDraw(&d);
  EXPECT_EQ(surface.locks, 1);
  EXPECT_EQ(surface.unlocks, 1);
  EXPECT_EQ(d.bits, nullptr);
  EXPECT_EQ(d.rowStep, 0);
  DibraEndDraw(&d);
  EXPECT_EQ(surface.unlocks, 1) << "an unmatched unlock does nothing";
}

TEST_F(SurfaceLock, ALostSurfaceIsRestoredAndLockedAgain) {
  struct Case {
    const char* what;
    std::deque<HRESULT> answers;
    HRESULT primaryRestore, surfaceRestore;
    int result, locks, primaryRestores, surfaceRestores;
  };
  const Case cases[] = {
      {"restored: second attempt succeeds", {DDERR_SURFACELOST, DD_OK}, DD_OK, DD_OK, 1, 2, 1, 1},
      {"primary cannot be restored: fails at once", {DDERR_SURFACELOST}, DDERR_GENERIC, DD_OK, 0, 1, 1, 0},
      {"surface cannot be restored", {DDERR_SURFACELOST}, DD_OK, DDERR_GENERIC, 0, 1, 1, 1},
      {"lost again: at most two attempts", {DDERR_SURFACELOST, DDERR_SURFACELOST, DD_OK}, DD_OK, DD_OK, 0, 2, 1, 1},
      {"other failure: no restoring", {DDERR_GENERIC}, DD_OK, DD_OK, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    FakeSurface s, p;
    s.lockAnswers = c.answers;
    p.restoreAnswer = c.primaryRestore;
    s.restoreAnswer = c.surfaceRestore;
    d.platform->surface = &s;
    DibraPrimary = &p;
    SurfaceView v;
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(DibraBeginDraw(&v, &d), c.result) << c.what;
    EXPECT_EQ(s.locks, c.locks) << c.what;
    EXPECT_EQ(p.restores, c.primaryRestores) << c.what;
    EXPECT_EQ(s.restores, c.surfaceRestores) << c.what;
    if (c.result) {
      EXPECT_EQ(d.lockCount, 1) << c.what;
      DibraEndDraw(&d);
    } else {
      EXPECT_EQ(v.bits, nullptr) << c.what;
      EXPECT_EQ(v.width, 0) << c.what;
      EXPECT_EQ(v.clipRight, 0) << c.what;
      EXPECT_EQ(d.lockCount, 0) << c.what;
    }
    d.platform->surface = nullptr;
  }
}

TEST_F(SurfaceLock, ClearUsesAColourFillAndFallsBackToTheLock) {
  DibraClear(&d, 0x1AB);
  EXPECT_EQ(surface.blts, 1);
  EXPECT_EQ(surface.lastBltFlags, static_cast<DWORD>(DDBLT_COLORFILL)) << "no DDBLT_WAIT";
  EXPECT_EQ(surface.lastFill, 0x1ABu);
  EXPECT_EQ(surface.locks, 0);

  surface.bltAnswer = DDERR_GENERIC;
  DibraClear(&d, 0x1AB);
  EXPECT_EQ(surface.locks, 1);
  EXPECT_EQ(surface.unlocks, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(surface.memory[y * 64 + x], x < 50 ? 0xAB : 0) << x << "," << y;
}

}  // namespace
