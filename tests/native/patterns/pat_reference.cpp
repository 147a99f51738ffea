#include "pat_reference.h"

#include <algorithm>

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

struct Write {
  int64_t column;  // visible column
  uint8_t value;
};

// The writes of one produced row, in the order they happen. Columns count
// from the left edge of the visible area; a mirrored row is the unmirrored
// row of the mirrored clip (cut = right clip), read from the right.
std::vector<Write> RowWrites(const RefPattern& p, int imageRow, int64_t W, int64_t L, int64_t R,
                             bool mirror, bool scaled, int64_t hs, bool dots) {
  std::vector<Write> out;
  const uint8_t* px = &p.pixels[static_cast<size_t>(imageRow) * p.width];
  const uint8_t* op = &p.opaque[static_cast<size_t>(imageRow) * p.width];
  const int64_t cut = mirror ? R : L;
  auto pos = [&](int64_t i) { return i * hs - 256 * cut; };

  if (!scaled || hs == 256) {
    for (int i = 0; i < p.width; ++i)
      if (op[i] && i - cut >= 0 && i - cut < W) out.push_back({i - cut, px[i]});
  } else if (hs < 256) {
    // Per run: its first pixel at column floor(p / 256), or, for a run
    // starting left of the area, the first pixel not ending before it at
    // column 0; then column d takes the first pixel at or past 256 d.
    for (int i0 = 0; i0 < p.width;) {
      if (!op[i0]) {
        ++i0;
        continue;
      }
      int i1 = i0;
      while (i1 + 1 < p.width && op[i1 + 1]) ++i1;
      int f = i0;
      int64_t c0;
      if (pos(i0) < 0) {
        while (f <= i1 && pos(f) + hs < 0) ++f;
        c0 = 0;
      } else {
        c0 = FloorDiv(pos(i0), 256);
      }
      if (f <= i1) {
        if (c0 < W) out.push_back({c0, px[f]});
        const int64_t last = std::min<int64_t>(FloorDiv(pos(i1), 256), W - 1);
        for (int64_t d = c0 + 1; d <= last; ++d) {
          const int64_t i = CeilDiv(256 * (d + cut), hs);
          out.push_back({d, px[i]});
        }
      }
      i0 = i1 + 1;
    }
  } else {
    // Column d lies in the span of pixel floor((256 (d + cut) + 255) / hs).
    for (int64_t d = 0; d < W; ++d) {
      const int64_t i = FloorDiv(256 * (d + cut) + 255, hs);
      if (i < 0 || i >= p.width || !op[i]) continue;
      if (dots && d != std::max<int64_t>(0, FloorDiv(pos(i), 256))) continue;
      out.push_back({d, px[i]});
    }
  }
  if (mirror)
    for (Write& wr : out) wr.column = W - 1 - wr.column;
  return out;
}

struct Produced {
  int64_t k;          // produced-row index: 0 is the first row of the walk
  int64_t stored;     // source row, in stored order (0 = bottom line)
  int64_t meshIndex;  // rows the mesh word has turned by
  int64_t boxLeft;
};

uint32_t RotateRight(uint32_t w, int64_t bytes) {
  const int b = static_cast<int>((bytes * 8) & 31);
  return b ? (w >> b) | (w << (32 - b)) : w;
}

}  // namespace

bool RefBlit(const SurfaceView& v, const RefPattern* p, const DrawRequest& rq) {
  if (!p) return true;
  uint32_t flags = rq.flags;
  const int64_t w = p->width, vh = p->visibleHeight;

  int64_t hs = 256, vs = 256, left = rq.x - p->hotX, boxW = w, top = rq.y - p->hotY, boxH = vh;
  if (flags & PD_HSCALE) {
    hs = rq.hscale;
    if (hs <= 0) return true;
    if (hs == 256) flags &= ~PD_HSCALE;
    left = rq.x - p->hotX * hs / 256;
    boxW = FloorDiv(w * hs, 256);
  }
  if (flags & PD_VSCALE) {
    vs = rq.vscale;
    if (vs <= 0) return true;
    if (vs == 256) flags &= ~(PD_VSCALE | PD_HWAVE | PD_VWAVE);
    if (vs < 256) flags &= ~(PD_HWAVE | PD_VWAVE);
    top = rq.y - p->hotY * vs / 256;
    boxH = FloorDiv(vh * vs, 256);
  }
  const int64_t visLeft = std::max<int64_t>(v.clipLeft, left);
  const int64_t visRight = std::min<int64_t>(v.clipRight, left + boxW);
  const int64_t visTop = std::max<int64_t>(v.clipTop, top);
  const int64_t visBottom = std::min<int64_t>(v.clipBottom, top + boxH);
  if (visRight <= visLeft || visBottom <= visTop) return true;
  const int64_t rows = visBottom - visTop;

  const bool vflip = flags & PD_VFLIP;
  const int64_t n = vflip ? visTop - top : top + boxH - visBottom;
  const int64_t s0 = p->storedHeight - p->topOffset - vh;
  const int64_t first = s0 + ((flags & PD_VSCALE) ? n * 256 / vs : n);
  const int64_t rho = (flags & PD_VSCALE) ? n * 256 % vs : 0;

  uint32_t op = flags & 0x1C;
  if (op == 0x14 || op == 0x18 || op == 0x1C) op = 0;
  if (op == PD_MESH && rq.meshMask == 0xFFFFFFFFu) op = 0;
  uint32_t mesh0 = 0;
  if (op == PD_MESH) {
    const int64_t m = visBottom % 4;
    uint32_t k = rq.meshMask;
    if (vflip) k = ((k & 0x00FF00FFu) << 8) | ((k >> 8) & 0x00FF00FFu);
    mesh0 = RotateRight(k, -(vflip ? (m ^ 2) : m));
  }

  std::vector<Produced> produced;
  bool ok = true;
  auto in = [&](int64_t s) { return s >= 0 && s < p->storedHeight; };
  auto add = [&](int64_t k, int64_t s, int64_t meshIndex, int64_t boxLeft) {
    if (!in(s)) {
      ok = false;
      return;
    }
    produced.push_back({k, s, meshIndex, boxLeft});
  };
  auto magnified = [&](int64_t k) {  // the last source row whose span starts at or before row k
    return first + FloorDiv(256 * (k + rho / 256 + 1) - 1, vs);
  };

  uint32_t mode = flags & 0x700;
  if ((mode == 0x200 || mode == 0x300) && rq.waveAmplitude == 0) mode -= 0x200;
  switch (mode) {
    case 0x000:
      for (int64_t k = 0; k < rows; ++k) add(k, first + k, k, left);
      break;
    case 0x100:
      for (int64_t k = 0; k < rows; ++k)
        add(k, vs < 256 ? first + k * 256 / vs : magnified(k), k, left);
      break;
    case 0x200:
    case 0x300: {
      if (rq.waveLength == 0) return true;
      const int64_t lambda = rq.waveLength < 0 ? -static_cast<int64_t>(rq.waveLength) : rq.waveLength;
      const int64_t S = rows * 256 / vs;
      int64_t drawn = 0;
      for (int64_t k = 0; k < rows; ++k) {
        int a = static_cast<int8_t>(rq.waveAmplitude & 0xFF);
        if (rq.waveLength < 0 && k % 2 == 1) a = static_cast<int8_t>(-a);
        const int64_t o = FloorDiv(PatSine[(rq.wavePhase + k * 512 / lambda) & 255] * a, 128);
        const int64_t bl = left + o;
        if (std::min<int64_t>(v.clipRight, bl + boxW) <= std::max<int64_t>(v.clipLeft, bl)) continue;
        add(k, first + (mode == 0x200 ? k : k * S / rows), drawn++, bl);
      }
      break;
    }
    case 0x400:
    case 0x500: {
      if (rq.waveLength <= 0) return true;
      for (int64_t k = 0; k < rows; ++k) {
        const int64_t j = boxH - 1 - n - k;
        const int64_t d = static_cast<int64_t>(PatSine[(rq.wavePhase + j * 256 / rq.waveLength) & 255]) *
                          PatSine[j * 128 / boxH] * vh / 65536;
        const int64_t s = first + (mode == 0x400 ? k : k * 256 / vs) - d;
        if (in(s)) add(k, s, k, left);  // rows pointing outside the image are skipped
      }
      break;
    }
    case 0x600:
      return true;
    case 0x700:
      // Each source row once, in the first row of its span.
      for (int64_t j = 0;; ++j) {
        const int64_t row = (j == 0 ? rho : j * vs) / 256 - rho / 256;
        if (row >= rows) break;
        add(row, first + j, row, left);
      }
      break;
  }

  const bool scaled = flags & PD_HSCALE;
  const bool dots = scaled && (flags & PD_DOTS) && hs > 256;
  for (const Produced& pr : produced) {
    const int64_t y = vflip ? visTop + pr.k : visBottom - 1 - pr.k;
    const int64_t vl = std::max<int64_t>(v.clipLeft, pr.boxLeft);
    const int64_t vr = std::min<int64_t>(v.clipRight, pr.boxLeft + boxW);
    if (vr <= vl) continue;
    const unsigned meshByte = RotateRight(mesh0, pr.meshIndex) & 0xFF;
    const int imageRow = static_cast<int>(p->storedHeight - 1 - pr.stored);
    for (const Write& wr : RowWrites(*p, imageRow, vr - vl, vl - pr.boxLeft, pr.boxLeft + boxW - vr,
                                     flags & PD_HFLIP, scaled, hs, dots)) {
      const int64_t x = vl + wr.column;
      uint8_t* d = v.bits + v.topRowOffset + y * v.rowStep + x;
      switch (op) {
        case 0: *d = wr.value; break;
        case PD_ROP: *d = rq.table[wr.value * 256 + *d]; break;
        case PD_CMAP: *d = rq.table[wr.value]; break;
        case PD_SHADOW: *d = rq.table[*d]; break;
        case PD_MESH:
          if ((meshByte >> (7 - x % 8)) & 1) *d = wr.value;
          break;
      }
    }
  }
  return ok;
}
