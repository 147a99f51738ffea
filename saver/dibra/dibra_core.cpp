#include <cstdlib>
#include <cstring>

#include "dibra/dibra_internal.h"

DibraRoutines DibraCurrent = {DibraLockAlways, DibraUnlockNothing, nullptr};
DibraBackEnd DibraKind = DibraBackEnd::Dib;
int DibraUseCount = 0;
InstanceSlot* DibraSlots = nullptr;
int DibraSlotCount = 0;

DibraBackEnd DibraGetBackEnd() { return DibraKind; }

DibraRegistration DibraRegister(DIBRA* instance) {
  int freeSlot = -1;
  for (int i = 0; i < DibraSlotCount; ++i) {
    if (DibraSlots[i].instance == instance) return DibraRegistration::Already;
    if (!DibraSlots[i].instance) freeSlot = i;
  }
  if (freeSlot < 0) {
    void* grown = std::realloc(DibraSlots, sizeof(InstanceSlot) * (DibraSlotCount + 1));
    if (!grown) return DibraRegistration::Failed;
    DibraSlots = static_cast<InstanceSlot*>(grown);
    freeSlot = DibraSlotCount++;
    std::memset(&DibraSlots[freeSlot], 0, sizeof(InstanceSlot));
  }
  DibraSlots[freeSlot].instance = instance;
  return DibraRegistration::New;
}

bool DibraUnregister(DIBRA* instance) {
  bool found = false;
  int keep = 0;
  for (int i = 0; i < DibraSlotCount; ++i) {
    InstanceSlot& s = DibraSlots[i];
    if (s.instance == instance) {
      found = true;
      std::free(s.savedPixels);
      std::memset(&s, 0, sizeof s);
    } else if (s.instance) {
      keep = i + 1;
    }
  }
  if (keep == 0) {
    std::free(DibraSlots);
    DibraSlots = nullptr;
  } else if (keep < DibraSlotCount) {
    // Shrinking cannot fail in a way that loses the table: keep the old
    // block when realloc refuses.
    void* shrunk = std::realloc(DibraSlots, sizeof(InstanceSlot) * keep);
    if (shrunk) DibraSlots = static_cast<InstanceSlot*>(shrunk);
  }
  DibraSlotCount = keep;
  return found;
}

void DibraRecomputeRows(DIBRA* d) {
  d->clip = DibraRect{0, 0, d->width, d->height};
  d->pitch = ((d->header.biBitCount * d->header.biWidth + 31) / 32) * 4;
  d->rowStep = d->pitch;
  d->topRowOffset = 0;
  if (d->direction > 0) {
    d->topRowOffset = (d->height - 1) * d->pitch;
    d->rowStep = -d->pitch;
  }
}

void DibraRecomputeFromSection(DIBRA* d, uint8_t* sectionBits) {
  d->bits = sectionBits;
  d->width = d->header.biWidth;
  if (d->header.biHeight < 0) {
    d->height = -d->header.biHeight;
    d->direction = -1;
  } else {
    d->height = d->header.biHeight;
    d->direction = 1;
  }
  DibraRecomputeRows(d);
}

void DibraRecomputeForSurface(DIBRA* d) {
  d->bits = nullptr;
  d->direction = -1;
  DibraRecomputeRows(d);
}

int DibraLockAlways(DIBRA*) { return 1; }
void DibraUnlockNothing(DIBRA*) {}

int DibraBeginDraw(SurfaceView* view, DIBRA* instance) {
  if (!view) return 0;
  // A buffer that could not be made has no bits: nothing may draw into it.
  if (!instance || !DibraCurrent.lock(instance)) {
    std::memset(view, 0, sizeof *view);
    return 0;
  }
  if (!instance->bits) {
    DibraCurrent.unlock(instance);
    std::memset(view, 0, sizeof *view);
    return 0;
  }
  view->width = instance->width;
  view->height = instance->height;
  view->bits = instance->bits;
  view->topRowOffset = instance->topRowOffset;
  view->rowStep = instance->rowStep;
  view->clipLeft = instance->clip.left;
  view->clipTop = instance->clip.top;
  view->clipRight = instance->clip.right;
  view->clipBottom = instance->clip.bottom;
  return 1;
}

void DibraEndDraw(DIBRA* instance) {
  if (instance) DibraCurrent.unlock(instance);
}

void DibraKeepPicture(const uint8_t* oldBits, int oldWidth, int oldHeight, uint8_t* newBits,
                      int newWidth, int newHeight) {
  if (!oldBits || !newBits) return;
  const int rows = oldHeight < newHeight ? oldHeight : newHeight;
  const int bytes = oldWidth < newWidth ? oldWidth : newWidth;
  const int newStride = DibraRowSize(newWidth), oldStride = DibraRowSize(oldWidth);
  const uint8_t* src = oldBits;
  uint8_t* dst = newBits;
  // Bottom-up: the top rows are the last in memory, so the side that has
  // more rows starts later by the difference.
  if (newHeight > oldHeight)
    dst += static_cast<size_t>(newHeight - oldHeight) * newStride;
  else
    src += static_cast<size_t>(oldHeight - newHeight) * oldStride;
  for (int r = 0; r < rows; ++r, src += oldStride, dst += newStride) std::memcpy(dst, src, bytes);
}

void DibraFillRows(uint8_t* bits, int width, int height, int pitch, uint8_t value) {
  if (!bits || width <= 0 || height <= 0) return;
  if (pitch == width) {
    std::memset(bits, value, static_cast<size_t>(width) * height);
    return;
  }
  for (int r = 0; r < height; ++r) std::memset(bits + static_cast<ptrdiff_t>(r) * pitch, value, width);
}

void DibraPackBottomUp(const SurfaceView& v, uint8_t* out) {
  const int stride = DibraRowSize(v.width);
  for (int y = 0; y < v.height; ++y) {
    const uint8_t* row = v.bits + v.topRowOffset + static_cast<ptrdiff_t>(y) * v.rowStep;
    std::memcpy(out + static_cast<size_t>(v.height - 1 - y) * stride, row, v.width);
  }
}

void SurfaceFill(const SurfaceView& v, SurfaceRect r, uint8_t value) {
  if (r.left < v.clipLeft) r.left = v.clipLeft;
  if (r.top < v.clipTop) r.top = v.clipTop;
  if (r.right > v.clipRight) r.right = v.clipRight;
  if (r.bottom > v.clipBottom) r.bottom = v.clipBottom;
  if (!v.bits || r.right <= r.left || r.bottom <= r.top) return;
  uint8_t* row = v.bits + v.topRowOffset + static_cast<ptrdiff_t>(r.top) * v.rowStep + r.left;
  const size_t bytes = static_cast<size_t>(r.right - r.left);
  for (int32_t y = r.top; y < r.bottom; ++y, row += v.rowStep) std::memset(row, value, bytes);
}

void SurfaceFillAll(const SurfaceView& v, uint8_t value) {
  SurfaceFill(v, SurfaceRect{v.clipLeft, v.clipTop, v.clipRight, v.clipBottom}, value);
}
