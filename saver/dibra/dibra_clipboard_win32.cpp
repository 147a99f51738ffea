// The back buffer on the clipboard: a bottom-up packed DIB (CF_DIB) of it,
// with the instance's colours, whatever back end holds it.
#include <cstring>

#include "dibra/dibra_win32.h"

int DibraCopyToClipboard(DIBRA* d) {
  SurfaceView view;
  if (!DibraInitialised(d) || !DibraBeginDraw(&view, d)) return 0;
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
