// The presentation floor: the least a saver of this kind must do each
// frame. A top-most window covering the screen (every monitor), an 8-bit
// DIB section of its size, and every frame period of the saver (25 ms):
// clear the section and BitBlt it to the window. Paced as the saver paces its frames (due times on the multimedia
// clock, flush, then sleep for what is left), with frames drawn from the
// message loop when the queue is empty. Nothing else is drawn.
//
//   present_floor.exe [SECONDS]   ends after SECONDS (default 60) or on a
//                                 key press; exit code 0. With
//                                 MIPO_FLOOR_REPORT set to a file name, it
//                                 writes "frames N ms M" there at the end (M: from the
//                                 start to the last frame).
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scene/scene_constants.h"

namespace {

constexpr wchar_t kClass[] = L"MipoPresentFloor";

struct Floor {
  HWND window = nullptr;
  HDC sectionDC = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  size_t bytes = 0;
  uint32_t nextDue = 0;
  uint32_t frames = 0;
  uint32_t lastFrameAt = 0;
};

Floor g;

bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      BitBlt(dc, 0, 0, g.width, g.height, g.sectionDC, 0, 0, SRCCOPY);
      EndPaint(w, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

bool MakeSection() {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = sizeof info.h;
  info.h.biWidth = g.width;
  info.h.biHeight = g.height;  // bottom-up, as the saver's buffer
  info.h.biPlanes = 1;
  info.h.biBitCount = 8;
  info.h.biCompression = BI_RGB;
  info.h.biClrUsed = 256;
  for (int i = 0; i < 256; ++i) {
    info.colors[i].rgbRed = static_cast<BYTE>(i);
    info.colors[i].rgbGreen = static_cast<BYTE>(255 - i);
    info.colors[i].rgbBlue = static_cast<BYTE>(i ^ 0x55);
  }
  HDC screen = GetDC(nullptr);
  g.sectionDC = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!g.sectionDC) return false;
  void* bits = nullptr;
  g.section = CreateDIBSection(g.sectionDC, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                               &bits, nullptr, 0);
  if (!g.section || !bits) return false;
  g.bits = static_cast<uint8_t*>(bits);
  g.bytes = static_cast<size_t>((g.width + 3) & ~3) * g.height;
  g.oldBitmap = SelectObject(g.sectionDC, g.section);
  return true;
}

void Frame() {
  HDC dc = GetDC(g.window);
  std::memset(g.bits, 0, g.bytes);
  BitBlt(dc, 0, 0, g.width, g.height, g.sectionDC, 0, 0, SRCCOPY);
  ReleaseDC(g.window, dc);
  ++g.frames;
  g.lastFrameAt = timeGetTime();
}

// One idle call: wait for the due time (flush first, then sleep for what
// is left) and draw the frame when it is due.
void Idle() {
  uint32_t now = timeGetTime();
  if (Before(now, g.nextDue)) {
    GdiFlush();
    now = timeGetTime();
    if (Before(now, g.nextDue)) {
      SleepEx(g.nextDue - now, TRUE);
      now = timeGetTime();
    }
  }
  if (Before(now, g.nextDue)) return;
  g.nextDue += kFramePeriodMs;
  Frame();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  long seconds = 60;
  if (commandLine && *commandLine) {
    char* end = nullptr;
    long v = std::strtol(commandLine, &end, 10);
    if (end == commandLine || v <= 0) {
      MessageBoxW(nullptr, L"usage: present_floor.exe [SECONDS]", L"present_floor", MB_ICONERROR);
      return 2;
    }
    seconds = v;
  }
  // The whole virtual screen, as the saver covers it (one monitor: the
  // screen).
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  g.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  g.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);

  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  if (!RegisterClassW(&wc) || !MakeSection()) return 1;
  g.window = CreateWindowExW(WS_EX_TOPMOST, kClass, L"present floor",
                             WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left, top,
                             g.width, g.height, nullptr, nullptr, instance, nullptr);
  if (!g.window) return 1;

  const uint32_t start = timeGetTime();
  const uint32_t stop = start + static_cast<uint32_t>(seconds) * 1000u;
  g.nextDue = start;
  int code = 0;
  for (;;) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        code = static_cast<int>(msg.wParam);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    if (!Before(timeGetTime(), stop)) {
      DestroyWindow(g.window);
      continue;
    }
    Idle();
  }
  const uint32_t ran = g.lastFrameAt - start;
  wchar_t report[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"MIPO_FLOOR_REPORT", report, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    HANDLE f = CreateFileW(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      char line[64];
      int len = wsprintfA(line, "frames %lu ms %lu\n", static_cast<unsigned long>(g.frames),
                          static_cast<unsigned long>(ran));
      DWORD written = 0;
      WriteFile(f, line, static_cast<DWORD>(len), &written, nullptr);
      CloseHandle(f);
    }
  }
  SelectObject(g.sectionDC, g.oldBitmap);
  DeleteObject(g.section);
  DeleteDC(g.sectionDC);
  return code;
}
