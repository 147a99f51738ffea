#include "patterns/pat_blit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "patterns/pattern_table.h"

// Run headers and pixels are read as little-endian 32-bit words in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "DAR rows are read as little-endian words");

namespace {

enum PixelOp { kCopy, kRop, kCmap, kMesh, kShadow };
enum Scaling { kUnscaled, kScaled, kScaledDots };

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint32_t RotateLeft(uint32_t w, int bits) {
  bits &= 31;
  return bits ? (w << bits) | (w >> (32 - bits)) : w;
}

inline uint32_t RotateRows(uint32_t mesh, int64_t rows) {
  // One byte per row: right for rows moved down the production, left back.
  return RotateLeft(mesh, static_cast<int>((-rows * 8) & 31));
}

// The pixel operation at one destination byte; x is the back-buffer column,
// which anchors the mesh.
template <int kOp>
inline void Put(uint8_t* d, uint8_t s, const uint8_t* table, unsigned meshByte, int64_t x) {
  if constexpr (kOp == kCopy) {
    *d = s;
  } else if constexpr (kOp == kRop) {
    *d = table[s * 256 + *d];
  } else if constexpr (kOp == kCmap) {
    *d = table[s];
  } else if constexpr (kOp == kShadow) {
    *d = table[*d];
  } else {
    if ((meshByte << (x & 7)) & 0x80) *d = s;
  }
}

// A run of opaque pixels in pieces that may overlap but write only the
// run's own bytes, so that they go without tests and short runs cost no
// mispredicted branches: runs of 1 to 3 pixels bytewise, of 4 to 15 as two
// 4- or 8-byte pieces, one at each end, and runs of 16 or more (most of the
// large art's pixels) in 16-byte pieces, the last one ending at the run's
// end.
inline void CopyRun(uint8_t* d, const uint8_t* s, int64_t n) {
  if (n < 4) {
    if (n > 0) {
      d[0] = s[0];
      d[n - 1] = s[n - 1];
      d[n / 2] = s[n / 2];
    }
    return;
  }
  if (n >= 16) {
    uint8_t* const last = d + n - 16;
    const uint8_t* const sourceLast = s + n - 16;
    for (; d < last; d += 16, s += 16) std::memcpy(d, s, 16);
    std::memcpy(last, sourceLast, 16);
    return;
  }
  if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  }
}

// Where a row routine writes. Columns are counted from the visible area's
// edge that the decoding starts at: the left one, or for mirrored routines
// the right one.
template <int kOp, bool kMirror>
struct RowTarget {
  uint8_t* row;        // visible column 0 of the produced row
  int64_t width;       // visible columns
  int64_t x0;          // back-buffer column of visible column 0
  const uint8_t* table;
  unsigned meshByte;

  void Pixel(int64_t v, uint8_t s) const {
    const int64_t c = kMirror ? width - 1 - v : v;
    Put<kOp>(row + c, s, table, meshByte, x0 + c);
  }
  // Pixels s[0..n) at columns v, v + 1, ...
  void Span(int64_t v, const uint8_t* s, int64_t n) const {
    if constexpr (kOp == kCopy && !kMirror) {
      CopyRun(row + v, s, n);
    } else {
      for (int64_t k = 0; k < n; ++k) Pixel(v + k, s[k]);
    }
  }
  // One pixel filling columns [from, to).
  void Fill(int64_t from, int64_t to, uint8_t s) const {
    for (int64_t c = from; c < to; ++c) Pixel(c, s);
  }
};

// Natural size: image column i lands on column i - cut; the row ends as soon
// as a skip or a run reaches the last visible column.
template <class Target>
void DecodeUnscaled(const Target t, const uint8_t* p, int64_t cut) {
  const int64_t w = t.width;
  int64_t x = -cut;
  for (;;) {
    const uint32_t h = Load32(p);
    p += 4;
    x += h & 0xFFFF;
    if (x >= w) return;
    const int64_t count = h >> 16;
    if (x + count > 0) {  // else wholly left: stepped over by its header
      const int64_t a = x < 0 ? -x : 0;
      const int64_t b = x + count > w ? w - x : count;
      t.Span(x + a, p + a, b - a);
    }
    x += count;
    if (x >= w) return;
    p += (count + 3) & ~3;
  }
}

// A row with nothing clipped: no run starts left of the area or crosses its
// right edge.
template <class Target>
void DecodeWhole(const Target t, const uint8_t* p) {
  const int32_t w = static_cast<int32_t>(t.width);
  int32_t x = 0;
  for (;;) {
    const uint32_t h = Load32(p);
    x += h & 0xFFFF;
    if (x >= w) return;
    const int32_t count = static_cast<int32_t>(h >> 16);
    const uint8_t* const pixels = p + 4;
    p = pixels + ((count + 3) & ~3);
    t.Span(x, pixels, count);
    x += count;
    if (x >= w) return;
  }
}

// Scaled: image column i starts at position i * hs - 256 * cut, in 1/256
// of a column.
template <bool kDots, class Target>
void DecodeScaled(const Target t, const uint8_t* p, int64_t cut, int64_t hs) {
  const int64_t w = t.width;
  const int64_t limit = w * 256;
  int64_t pos = -256 * cut;
  for (;;) {
    const uint32_t h = Load32(p);
    p += 4;
    pos += (h & 0xFFFF) * hs;
    if (pos >= limit) return;
    const int64_t count = h >> 16;
    if (count > 0 && pos + count * hs >= 0) {
      // Of a run that starts left of the visible area, the pixels that end
      // before it are dropped; the first remaining one goes to column 0.
      int64_t k = 0;
      if (pos < 0 && -pos - hs > 0) k = (-pos - hs + hs - 1) / hs;
      int64_t q = pos + k * hs;
      if (hs < 256) {
        int64_t d = q < 0 ? 0 : q >> 8;
        if (d >= w) return;
        t.Pixel(d, p[k]);
        for (;;) {
          // Each next column takes the next pixel at or past its start.
          ++d;
          do {
            ++k;
            q += hs;
          } while (k < count && q < d * 256);
          if (k >= count) break;
          if (d >= w) return;
          t.Pixel(d, p[k]);
        }
      } else {
        for (; k < count; ++k, q += hs) {
          const int64_t from = q < 0 ? 0 : q >> 8;
          int64_t to = (q + hs) >> 8;
          const bool last = to >= w;
          if (last) to = w;
          if (kDots) {
            if (from < to) t.Pixel(from, p[k]);
          } else {
            t.Fill(from, to, p[k]);
          }
          if (last) return;
        }
      }
    }
    // A run that reaches the image's right edge has no header after it.
    pos += count * hs;
    if (pos >= limit) return;
    p += (count + 3) & ~3;
  }
}

// One row loop for all 30 variants.
template <int kOp, bool kMirror, int kScaling>
void RowLoop(RowJob& job) {
  if constexpr (kScaling != kUnscaled) {
    if (job.hscale == 256) return RowLoop<kOp, kMirror, kUnscaled>(job);
  }
  RowTarget<kOp, kMirror> t{job.dst, job.width, job.boxLeft + job.leftClip, job.table, 0xFF};
  const int64_t cut = kMirror ? job.rightClip : job.leftClip;
  const bool whole = job.leftClip == 0 && job.rightClip == 0;
  const uint8_t* src = job.src;
  for (int32_t r = 0; r < job.rows; ++r) {
    if constexpr (kOp == kMesh) {
      t.meshByte = job.mesh & 0xFF;
      job.mesh = RotateRows(job.mesh, 1);
    }
    if (kOp != kMesh || t.meshByte) {
      if constexpr (kScaling == kUnscaled) {
        if (whole)
          DecodeWhole(t, src);
        else
          DecodeUnscaled(t, src, cut);
      } else {
        DecodeScaled<kScaling == kScaledDots>(t, src, cut, job.hscale);
      }
    }
    src += job.srcStep;
    t.row += job.dstStep;
  }
  job.src = src;
  job.dst = t.row;
}

constexpr int OpOfIndex(int index) {
  switch (index & kPdOpMask) {
    case PD_ROP: return kRop;
    case PD_CMAP: return kCmap;
    case PD_MESH: return kMesh;
    case PD_SHADOW: return kShadow;
    default: return kCopy;  // 0, and 0x14, 0x18, 0x1C
  }
}

template <int kIndex>
constexpr RowRoutine RoutineOfIndex() {
  constexpr bool scaled = kIndex & PD_HSCALE;
  constexpr int scaling = !scaled ? kUnscaled : (kIndex & PD_DOTS) ? kScaledDots : kScaled;
  return &RowLoop<OpOfIndex(kIndex), (kIndex & PD_HFLIP) != 0, scaling>;
}

template <size_t... I>
constexpr std::array<RowRoutine, 64> RoutineTable(std::index_sequence<I...>) {
  return {RoutineOfIndex<static_cast<int>(I)>()...};
}

// The request after set-up: box, clip and vertical walk.
struct Setup {
  const PatternRecord* pat;
  uint32_t flags;     // the request's, after the scale simplifications
  int64_t hs, vs;
  int64_t left, top, boxWidth, boxHeight;
  int64_t visLeft, visTop, visRight, visBottom;
  int64_t rows;       // visible rows
  int64_t n;          // box rows cut off where production starts
  int64_t first;      // first source row, in stored order
  int64_t rho;        // (n * 256) mod vs
  ptrdiff_t dstStep;
  uint8_t* rowBase;   // column 0 of the first produced row
  uint32_t mesh;      // the mesh word of the first produced row
};

const uint8_t* SourceRow(const Setup& s, int64_t row) {
  return s.pat->pixels + row * s.pat->pitch;
}

void MoveRows(RowJob& job, int64_t rows) {
  job.dst += rows * job.dstStep;
  job.mesh = RotateRows(job.mesh, rows);
}

void DrawScaledRows(const Setup& s, RowJob& job, RowRoutine routine, bool dotted) {
  job.srcStep = 0;
  if (s.vs < 256) {
    job.rows = 1;
    for (int64_t k = 0; k < s.rows; ++k) {
      job.src = SourceRow(s, s.first + k * 256 / s.vs);
      routine(job);
    }
    return;
  }
  // Source row j covers boundaries b(j) = rho (j = 0) or j * vs up to
  // b(j + 1); production covers up to T.
  const int64_t end = s.rows * 256 + s.rho;
  for (int64_t j = 0;; ++j) {
    const int64_t b = j == 0 ? s.rho : j * s.vs;
    const int64_t next = (j + 1) * s.vs;
    job.src = SourceRow(s, s.first + j);
    const int64_t span = (next < end ? next : end) / 256 - b / 256;
    if (dotted) {
      if (next >= end && span <= 0) break;
      job.rows = 1;
      routine(job);
      if (next >= end) break;
      MoveRows(job, span - 1);
    } else {
      if (span > 0) {
        job.rows = static_cast<int32_t>(span);
        routine(job);
      }
      if (next >= end) break;
    }
  }
}

void DrawHorizontalWave(const Setup& s, const SurfaceView& view, const DrawRequest& rq, RowJob& job,
                        RowRoutine routine, bool magnified) {
  if (rq.waveLength == 0) return;  // no wave without a length
  const int64_t lambda = rq.waveLength < 0 ? -static_cast<int64_t>(rq.waveLength) : rq.waveLength;
  const int8_t a = static_cast<int8_t>(rq.waveAmplitude & 0xFF);
  const int64_t sources = magnified ? s.rows * 256 / s.vs : 0;
  uint8_t* base = s.rowBase;
  job.rows = 1;
  for (int64_t k = 0; k < s.rows; ++k, base += s.dstStep) {
    const int8_t ak = rq.waveLength < 0 && (k & 1) ? static_cast<int8_t>(-a) : a;
    const unsigned phase = (static_cast<uint32_t>(rq.wavePhase) + static_cast<uint32_t>(k * 512 / lambda)) & 255;
    const int64_t left = s.left + ((PatSine[phase] * ak) >> 7);
    const int64_t right = left + s.boxWidth;
    const int64_t visLeft = std::max<int64_t>(view.clipLeft, left);
    const int64_t visRight = std::min<int64_t>(view.clipRight, right);
    if (visRight <= visLeft) continue;  // the mesh word stays
    job.boxLeft = left;
    job.width = static_cast<int32_t>(visRight - visLeft);
    job.leftClip = visLeft - left;
    job.rightClip = right - visRight;
    job.dst = base + visLeft;
    job.src = SourceRow(s, s.first + (magnified ? k * sources / s.rows : k));
    routine(job);
  }
}

void DrawVerticalWave(const Setup& s, const DrawRequest& rq, RowJob& job, RowRoutine routine,
                      bool magnified) {
  if (rq.waveLength <= 0) return;
  const int64_t lambda = rq.waveLength;
  const int64_t vh = s.pat->visibleHeight;
  const int64_t band = s.boxHeight;  // vh unless magnified
  job.rows = 1;
  for (int64_t k = 0; k < s.rows; ++k) {
    const int64_t j = band - 1 - s.n - k;
    const unsigned phase = (static_cast<uint32_t>(rq.wavePhase) + static_cast<uint32_t>(j * 256 / lambda)) & 255;
    const int64_t d = static_cast<int64_t>(PatSine[phase]) * PatSine[j * 128 / band] * vh / 65536;
    const int64_t row = s.first + (magnified ? k * 256 / s.vs : k) - d;
    if (row < 0 || row >= s.pat->storedHeight) {
      MoveRows(job, 1);  // nothing stored there: the row keeps its contents
      continue;
    }
    job.src = SourceRow(s, row);
    routine(job);
  }
}

// Flags 0 (all the saver asks for): a plain copy at natural size, rows
// produced bottom-up as stored. The same row decoders as the general path,
// without its set-up for scaling, waves and meshes; most of a small
// pattern's cost is that set-up.
void BlitPlain(const SurfaceView& view, const PatternRecord& pat, int64_t x, int64_t y) {
  const int64_t left = x - pat.hotX, top = y - pat.hotY;
  const int64_t right = left + pat.width, bottom = top + pat.visibleHeight;
  const int64_t visLeft = std::max<int64_t>(view.clipLeft, left);
  const int64_t visRight = std::min<int64_t>(view.clipRight, right);
  const int64_t visTop = std::max<int64_t>(view.clipTop, top);
  const int64_t visBottom = std::min<int64_t>(view.clipBottom, bottom);
  if (visRight <= visLeft || visBottom <= visTop) return;
  const int64_t first = pat.storedHeight - pat.topOffset - pat.visibleHeight + (bottom - visBottom);
  const uint8_t* src = pat.pixels + first * pat.pitch;
  const ptrdiff_t dstStep = -static_cast<ptrdiff_t>(view.rowStep);
  RowTarget<kCopy, false> t{view.bits + view.topRowOffset + (visBottom - 1) * view.rowStep + visLeft,
                            visRight - visLeft, visLeft, nullptr, 0xFF};
  const int64_t rows = visBottom - visTop;
  if (visLeft == left && visRight == right) {
    for (int64_t r = 0; r < rows; ++r, src += pat.pitch, t.row += dstStep) DecodeWhole(t, src);
  } else {
    const int64_t cut = visLeft - left;
    for (int64_t r = 0; r < rows; ++r, src += pat.pitch, t.row += dstStep) DecodeUnscaled(t, src, cut);
  }
}

// Set-up step 1, the box: where the hot spot puts it and how far the
// scales stretch it. A scale of exactly 256 drops its flag, and a vertical
// scale of 256 or less drops the waves. False for an invalid scale.
bool SetUpBox(const PatternRecord& pat, const DrawRequest& rq, Setup& s) {
  s.pat = &pat;
  s.flags = rq.flags;
  const int64_t w = pat.width, vh = pat.visibleHeight;
  s.hs = 256;
  s.left = static_cast<int64_t>(rq.x) - pat.hotX;
  s.boxWidth = w;
  if (s.flags & PD_HSCALE) {
    s.hs = rq.hscale;
    if (s.hs <= 0) return false;
    if (s.hs == 256) s.flags &= ~PD_HSCALE;
    s.left = rq.x - pat.hotX * s.hs / 256;
    s.boxWidth = w * s.hs / 256;
  }
  s.vs = 256;
  s.top = static_cast<int64_t>(rq.y) - pat.hotY;
  s.boxHeight = vh;
  if (s.flags & PD_VSCALE) {
    s.vs = rq.vscale;
    if (s.vs <= 0) return false;
    if (s.vs == 256)
      s.flags &= ~(PD_VSCALE | PD_HWAVE | PD_VWAVE);
    else if (s.vs < 256)
      s.flags &= ~(PD_HWAVE | PD_VWAVE);
    s.top = rq.y - pat.hotY * s.vs / 256;
    s.boxHeight = vh * s.vs / 256;
  }
  return true;
}

// Step 2: the box cut to the clip rectangle. False when nothing is left.
bool ClipBox(const SurfaceView& view, Setup& s) {
  s.visLeft = std::max<int64_t>(view.clipLeft, s.left);
  s.visRight = std::min<int64_t>(view.clipRight, s.left + s.boxWidth);
  if (s.visRight <= s.visLeft) return false;
  s.visTop = std::max<int64_t>(view.clipTop, s.top);
  s.visBottom = std::min<int64_t>(view.clipBottom, s.top + s.boxHeight);
  if (s.visBottom <= s.visTop) return false;
  s.rows = s.visBottom - s.visTop;
  return true;
}

// Step 3, the vertical walk: upright images are produced from the bottom
// visible row upwards (their first stored row is their bottom line), flipped
// ones from the top visible row downwards; the first source row skips the
// stored rows below the visible band and those cut off where production
// starts.
void SetUpVerticalWalk(const SurfaceView& view, Setup& s) {
  const PatternRecord& pat = *s.pat;
  int64_t startRow;
  if (!(s.flags & PD_VFLIP)) {
    s.n = s.top + s.boxHeight - s.visBottom;
    startRow = s.visBottom - 1;
    s.dstStep = -static_cast<ptrdiff_t>(view.rowStep);
  } else {
    s.n = s.visTop - s.top;
    startRow = s.visTop;
    s.dstStep = view.rowStep;
  }
  s.first = pat.storedHeight - pat.topOffset - pat.visibleHeight;
  if (s.flags & PD_VSCALE) {
    s.first += s.n * 256 / s.vs;
    s.rho = s.n * 256 % s.vs;
  } else {
    s.first += s.n;
    s.rho = 0;
  }
  s.rowBase = view.bits + view.topRowOffset + static_cast<ptrdiff_t>(startRow) * view.rowStep;
}

// Step 4, the mesh word, anchored to the buffer's rows; a full mask is a
// plain copy.
void SetUpMesh(const DrawRequest& rq, Setup& s) {
  s.mesh = 0;
  if ((s.flags & kPdOpMask) != PD_MESH) return;
  if (rq.meshMask == 0xFFFFFFFFu) {
    s.flags &= ~PD_MESH;
    return;
  }
  const int m = static_cast<int>(((s.visBottom % 4) + 4) % 4);
  if (!(s.flags & PD_VFLIP)) {
    s.mesh = RotateLeft(rq.meshMask, 8 * m);
  } else {
    const uint32_t k = rq.meshMask;
    s.mesh = RotateLeft(((k & 0x00FF00FFu) << 8) | ((k >> 8) & 0x00FF00FFu), 8 * (m ^ 2));
  }
}

// Step 5, the row job for all visible rows at once.
RowJob MakeRowJob(const Setup& s, const DrawRequest& rq) {
  RowJob job{};
  job.boxLeft = s.left;
  job.hscale = static_cast<int32_t>(s.hs);
  job.table = rq.table;
  job.width = static_cast<int32_t>(s.visRight - s.visLeft);
  job.rows = static_cast<int32_t>(s.rows);
  job.src = SourceRow(s, s.first);
  job.dst = s.rowBase + s.visLeft;
  job.dstStep = s.dstStep;
  job.srcStep = s.pat->pitch;
  job.leftClip = s.visLeft - s.left;
  job.rightClip = s.left + s.boxWidth - s.visRight;
  job.mesh = s.mesh;
  return job;
}

// Step 6: the vertical mode runs the row routine over the rows.
void RunVerticalMode(const Setup& s, const SurfaceView& view, const DrawRequest& rq, RowJob& job) {
  const RowRoutine routine = PatRowRoutines[s.flags & 63];
  switch (s.flags & kPdVerticalMask) {
    case PD_VPLAIN:
      routine(job);
      break;
    case PD_VSCALED:
      DrawScaledRows(s, job, routine, false);
      break;
    case PD_VHWAVE:
      if (rq.waveAmplitude == 0)
        routine(job);
      else
        DrawHorizontalWave(s, view, rq, job, routine, false);
      break;
    case PD_VHWAVE_SCALED:
      if (rq.waveAmplitude == 0)
        DrawScaledRows(s, job, routine, false);
      else
        DrawHorizontalWave(s, view, rq, job, routine, true);
      break;
    case PD_VVWAVE:
      DrawVerticalWave(s, rq, job, routine, false);
      break;
    case PD_VVWAVE_SCALED:
      DrawVerticalWave(s, rq, job, routine, true);
      break;
    case PD_VNONE:
      break;
    case PD_VDOTS:
      DrawScaledRows(s, job, routine, true);
      break;
  }
}

const PatternRecord* Registered(uint32_t number) {
  if (number >= static_cast<uint32_t>(kPatMax)) return nullptr;
  const PatternRecord& pat = PatTable[number];
  return pat.paletteBlock && pat.pixels ? &pat : nullptr;
}

// Bit 0x40 and the bits above 0x400 mean nothing.
bool IsPlain(uint32_t flags) { return (flags & 0x7BFu) == 0; }

}  // namespace

const std::array<RowRoutine, 64> PatRowRoutines = RoutineTable(std::make_index_sequence<64>());


void PatBlit(const SurfaceView& view, const DrawRequest& rq) {
  const PatternRecord* pat = Registered(rq.pattern);
  if (!pat) return;
  if (IsPlain(rq.flags)) return BlitPlain(view, *pat, rq.x, rq.y);
  Setup s{};
  if (!SetUpBox(*pat, rq, s) || !ClipBox(view, s)) return;
  SetUpVerticalWalk(view, s);
  SetUpMesh(rq, s);
  RowJob job = MakeRowJob(s, rq);
  RunVerticalMode(s, view, rq, job);
}

void PatBlitPlain(const SurfaceView& view, int pattern, int x, int y) {
  const PatternRecord* pat = Registered(static_cast<uint32_t>(pattern));
  if (pat) BlitPlain(view, *pat, x, y);
}

bool PatBox(const DrawRequest& rq, SurfaceRect* box) {
  // The box at natural size, as BlitPlain places it.
  if (IsPlain(rq.flags)) return rq.pattern < static_cast<uint32_t>(kPatMax) && PatPlainBox(static_cast<int>(rq.pattern), rq.x, rq.y, box);
  const PatternRecord* pat = Registered(rq.pattern);
  if (!pat) return false;
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)));
  };
  Setup s{};
  if (!SetUpBox(*pat, rq, s) || s.boxWidth <= 0 || s.boxHeight <= 0) return false;
  const uint32_t mode = s.flags & kPdVerticalMask;
  const bool verticalWave = mode == PD_VVWAVE || mode == PD_VVWAVE_SCALED;
  if (mode == PD_VNONE || (verticalWave && rq.waveLength <= 0)) return false;
  int64_t spread = 0;
  if ((mode == PD_VHWAVE || mode == PD_VHWAVE_SCALED) && rq.waveAmplitude != 0) {
    const int a = static_cast<int8_t>(rq.waveAmplitude & 0xFF);
    spread = a < 0 ? -a : a;  // |sine * a| >> 7 never exceeds |a|
  }
  *box = SurfaceRect{clamp(s.left - spread), clamp(s.top), clamp(s.left + s.boxWidth + spread),
                     clamp(s.top + s.boxHeight)};
  return true;
}
