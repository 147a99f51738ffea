// Dibra: the saver's 8-bit graphics library. A DIBRA describes one back
// buffer (8 bits per pixel, 256-entry colour table) bound to one window; the
// library chooses once per process how buffers are made and shown (plain DIB,
// WinG bitmap, DIB section, or DirectDraw surfaces while full screen).
//
// This header is portable: the window, device contexts and palettes are
// opaque handles here, and the objects a back end makes (memory DCs, DIB
// sections, DirectDraw surfaces) sit in the platform's own record behind
// `platform`. Drawing sees the buffer only as a SurfaceView.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dibra/surface_view.h"

// Handles of the platform's windowing system, opaque to portable code. On
// Windows these are the very types of HWND, HDC and HPALETTE.
struct HWND__;
struct HDC__;
struct HPALETTE__;
using DibraWindow = HWND__*;
using DibraDC = HDC__*;
using DibraPaletteHandle = HPALETTE__*;

// The layout of a Win32 BITMAPINFOHEADER: the buffer's description for
// every DIB call.
struct DibraBitmapHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

// The layout of a Win32 RGBQUAD: one entry of a colour table.
struct DibraColour {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// Left and top inclusive, right and bottom exclusive.
using DibraRect = SurfaceRect;

// Where a palette is built from: 256 colours, and whether the library may
// write the system's static colours back into them. A null table means the
// instance's own colours (which it may write).
struct DibraColourTable {
  DibraColour* colours;
  int fixStatics;
};

// The library's pixel depth: buffers, display modes and the mode list.
constexpr int kDibraBitsPerPixel = 8;

// How back buffers are made and shown; one kind for the whole process.
enum class DibraBackEnd : int32_t {
  Dib = 0,         // plain DIB in global memory, SetDIBitsToDevice
  WinG = 1,        // WinG bitmap, WinGBitBlt
  DibSection = 2,  // DIB section, BitBlt
  DirectDraw = 3,  // DirectDraw surfaces, while an instance holds full screen
};

// The back end's objects for one instance; defined by the platform.
struct DibraPlatform;

// One back buffer. The header is immediately followed by the 256 colours, so
// that the structure's address is a valid BITMAPINFO for every DIB call.
struct DIBRA {
  DibraBitmapHeader header;
  DibraColour colours[256];  // colours[255].rgbBlue == 0: palette not built yet
  int32_t width;
  int32_t height;        // always positive
  int32_t direction;     // +1 bottom-up rows, -1 top-down
  int32_t pitch;         // bytes per row, positive
  int32_t rowStep;       // signed distance from a row to the row below it
  uint8_t* bits;         // null without buffer, and in full screen unless locked
  int32_t topRowOffset;  // bytes from bits to the top image row
  DibraRect clip;        // (0, 0, width, height) after every geometry change
  int32_t zoom;          // 1: one buffer pixel per device pixel
  DibraWindow window;
  int32_t lockCount;     // nesting depth of DirectDraw locks
  DibraPlatform* platform;  // the back end's objects; null while uninitialised
  DIBRA* self;           // == this while initialised
};
static_assert(offsetof(DIBRA, colours) == sizeof(DibraBitmapHeader),
              "the colour table must follow the header (BITMAPINFO)");

// Flags of DibraScreenMode.
constexpr unsigned DIBRA_SM_FULLSCREEN = 0x0001;  // enter (without: leave)
constexpr unsigned DIBRA_SM_CLIPPER = 0x0002;     // attach a clipper on entering
constexpr unsigned DIBRA_SM_QUERY = 0x8000;       // ask only, switch nothing

// Instance life. DibraInit == DibraInitEx with a null window. A second
// DibraInitEx on an initialised instance only records the window when it
// has none yet.
void DibraInit(DIBRA* instance);
void DibraInitEx(DIBRA* instance, DibraWindow window);
void DibraEnd(DIBRA* instance);

// Fills the system palette with black so that the instance's palette is
// realised from a known state.
void DibraResetSystemPalette();

// Creates or resizes the back buffer and (when paletteOut is given, or the
// palette was never built) builds the palette from the colour table.
// *paletteOut receives a GDI palette that the caller owns.
void DibraSize(DIBRA* instance, int width, int height, DibraColourTable source,
               DibraPaletteHandle* paletteOut);

// Copies the whole buffer with its top-left corner at (x, y) of dc
// (ignored in full screen, where it goes to the primary surface). Returns
// the result of the transfer call.
int DibraPresent(DIBRA* instance, DibraDC dc, int x, int y);

// Copies only the given rectangles of the buffer (clipped to it), each to
// the same place offset by (x, y). Returns 1 when every transfer succeeded.
int DibraPresentRects(DIBRA* instance, DibraDC dc, int x, int y, const DibraRect* rects,
                      int count);

// Sends what has been presented so far to the screen on its own. Wine keeps
// one box around everything drawn into a window until the thread next
// looks at its messages, and only then hands it to the X server: two
// presents far apart (two monitors' changes) without a push between them
// travel as one box around both. On Windows it returns at once.
void DibraPushPresented();

// As DibraPresentRects, each rectangle r shown scale times its size at
// (x + r.left * scale, y + r.top * scale): every buffer pixel becomes a
// scale x scale block of one colour. Scale 1 is DibraPresentRects. Not in
// full screen, whose display mode has the buffer's size (returns 0).
int DibraPresentScaled(DIBRA* instance, DibraDC dc, int x, int y, int scale, const DibraRect* rects,
                       int count);

// Fills the whole buffer with the low byte of colour.
void DibraClear(DIBRA* instance, int colour);

// Puts a bottom-up CF_DIB copy of the buffer on the clipboard, which the
// caller has opened. 1 when the clipboard took it.
int DibraCopyToClipboard(DIBRA* instance);

// Asks for (DIBRA_SM_QUERY), enters (DIBRA_SM_FULLSCREEN) or leaves (0)
// the 8-bit full-screen mode fitting the buffer's size.
int DibraScreenMode(DIBRA* instance, unsigned flags);

// Tells the library that the application was (de)activated: wParam of
// WM_ACTIVATEAPP / WM_NCACTIVATE. Keeps video-memory pictures across the
// switch. Always 1.
int DibraActivate(int active);

// The instance that holds full-screen mode, or null.
DIBRA* DibraGetFullScreen();

// 1 while full-screen mode is being entered or is held: the window code
// does not select its GDI palette then.
extern int DibraFullScreenActive;

// The back-end kind currently in use.
DibraBackEnd DibraGetBackEnd();

// The class of the program's one library object: its constructor calls
// DibraInit, its destructor DibraEnd (when still initialised). The program
// defines the object itself, after the music player in the same translation
// unit, so that their construction order is fixed.
class DibraInstance {
 public:
  DibraInstance() { DibraInit(&dibra_); }
  ~DibraInstance() {
    if (dibra_.self == &dibra_) DibraEnd(&dibra_);
  }
  DibraInstance(const DibraInstance&) = delete;
  DibraInstance& operator=(const DibraInstance&) = delete;

  DIBRA* Get() { return &dibra_; }
  int Width() const { return dibra_.width; }
  int Height() const { return dibra_.height; }

  int Present(DibraDC dc, int x, int y) { return DibraPresent(&dibra_, dc, x, y); }
  void Clear(int colour) { DibraClear(&dibra_, colour); }
  void Size(int width, int height, DibraColourTable source) {
    DibraSize(&dibra_, width, height, source, nullptr);
  }
  void Size(int width, int height, DibraColourTable source, DibraPaletteHandle* paletteOut) {
    DibraSize(&dibra_, width, height, source, paletteOut);
  }

 private:
  DIBRA dibra_;
};
