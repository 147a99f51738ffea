// The monitors as the system reports them, each with its DPI.
#include <windows.h>

#include "scene/display_layout.h"

namespace {

constexpr int kMaxGathered = 64;

// GetDpiForMonitor (Windows 8.1 and later), from the system folder's
// shcore.dll; null before 8.1, where every monitor has the system DPI.
using DpiForMonitorProc = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

DpiForMonitorProc LoadDpiForMonitor() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH - 12);
  if (n == 0 || n >= MAX_PATH - 12) return nullptr;
  lstrcatW(path, L"\\shcore.dll");
  HMODULE shcore = LoadLibraryW(path);
  if (shcore == nullptr) return nullptr;
  return reinterpret_cast<DpiForMonitorProc>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
}

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi;
}

struct Gathered {
  MonitorInfo monitors[kMaxGathered];
  int count = 0;
  DpiForMonitorProc dpiFor = nullptr;
  int systemDpi = 96;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
  auto* g = reinterpret_cast<Gathered*>(param);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  MonitorInfo& m = g->monitors[g->count++];
  m.rect = ScreenRect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  UINT x = 0, y = 0;
  m.dpi = g->dpiFor && SUCCEEDED(g->dpiFor(monitor, kEffectiveDpi, &x, &y)) && x != 0
              ? static_cast<int>(x)
              : g->systemDpi;
  return g->count < kMaxGathered;
}

}  // namespace

void GatherDisplays(DisplayLayout* out) {
  static const DpiForMonitorProc dpiFor = LoadDpiForMonitor();
  Gathered g;
  g.dpiFor = dpiFor;
  g.systemDpi = SystemDpi();
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&g));
  PlanDisplays(g.monitors, g.count, out);
  if (out->count > 0) return;
  // No monitor reported: the primary screen as the one monitor.
  MonitorInfo primary;
  primary.rect = ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  primary.dpi = g.systemDpi;
  primary.primary = true;
  PlanDisplays(&primary, 1, out);
}
