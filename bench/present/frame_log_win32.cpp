// The frame log of the saver's measuring build (MipoSV3-framelog.scr): the
// performance-counter time of every OnFrame call, and once a second the
// frame window's own frame rate. Both go into fixed arrays, so a frame
// costs two counter reads and two stores; the file named by the
// environment variable MIPO_FRAMELOG is written when the program ends.
// With MIPO_FRAMELOG_HASH=N set as well, the first N frames drawn are also
// hashed (64-bit FNV-1a over the whole buffer, row by row from the top), so
// that two builds can be shown to draw the same pictures, and the program
// ends itself after the Nth (a run of exactly N frames). The hashing costs
// time, so measuring runs leave it off.
//
// File format, one record a line, times in microseconds since the first
// frame:
//   start <performance counter at the first frame> <its frequency>
//   frame <us>
//   rate <us> <frames in the last clean second>
//   lost <frames not kept because the array was full>
//   drawn <frame number from 0> <hash, 16 hex digits>   (MIPO_FRAMELOG_HASH)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "dibra/surface_view.h"

void FrameLogOnFrame(int frameRate);
void FrameLogDrawn(const SurfaceView& view);

namespace {

constexpr size_t kMaxFrames = size_t{1} << 16;  // 27 minutes at 40 frames a second
constexpr size_t kMaxRates = 4096;

struct RateSample {
  int64_t at;
  int32_t rate;
};

int64_t Frames[kMaxFrames];
size_t FrameCount;
size_t FramesLost;
RateSample Rates[kMaxRates];
size_t RateCount;
int64_t Frequency;
int64_t First;
int64_t NextRateAt;
uint64_t Hashes[kMaxFrames];
size_t HashCount;
size_t HashWanted;
bool HashAsked;

size_t HashesWanted() {
  if (!HashAsked) {
    HashAsked = true;
    wchar_t value[16];
    const DWORD n = GetEnvironmentVariableW(L"MIPO_FRAMELOG_HASH", value, 16);
    if (n > 0 && n < 16) HashWanted = std::wcstoul(value, nullptr, 10);
    if (HashWanted > kMaxFrames) HashWanted = kMaxFrames;
  }
  return HashWanted;
}

int64_t Micros(int64_t ticks) { return (ticks - First) * 1000000 / Frequency; }

struct Writer {
  ~Writer() { Write(); }

  static void Write() {
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"MIPO_FRAMELOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || Frequency == 0) return;
    FILE* f = _wfopen(path, L"w");
    if (!f) return;
    // The counter is the machine's, so other programs can place their own
    // moments among the frames.
    std::fprintf(f, "start %lld %lld\n", static_cast<long long>(First), static_cast<long long>(Frequency));
    size_t r = 0;
    for (size_t i = 0; i < FrameCount; ++i) {
      while (r < RateCount && Rates[r].at <= Frames[i]) {
        std::fprintf(f, "rate %lld %d\n", static_cast<long long>(Micros(Rates[r].at)),
                     static_cast<int>(Rates[r].rate));
        ++r;
      }
      std::fprintf(f, "frame %lld\n", static_cast<long long>(Micros(Frames[i])));
    }
    for (; r < RateCount; ++r)
      std::fprintf(f, "rate %lld %d\n", static_cast<long long>(Micros(Rates[r].at)),
                   static_cast<int>(Rates[r].rate));
    std::fprintf(f, "lost %llu\n", static_cast<unsigned long long>(FramesLost));
    for (size_t i = 0; i < HashCount; ++i)
      std::fprintf(f, "drawn %llu %016llx\n", static_cast<unsigned long long>(i),
                   static_cast<unsigned long long>(Hashes[i]));
    std::fclose(f);
  }
};

Writer TheWriter;

}  // namespace

void FrameLogOnFrame(int frameRate) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (Frequency == 0) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    Frequency = f.QuadPart;
    First = now.QuadPart;
    NextRateAt = First + Frequency;
  }
  if (FrameCount < kMaxFrames)
    Frames[FrameCount++] = now.QuadPart;
  else
    ++FramesLost;
  if (now.QuadPart >= NextRateAt) {
    if (RateCount < kMaxRates) Rates[RateCount++] = {now.QuadPart, frameRate};
    while (NextRateAt <= now.QuadPart) NextRateAt += Frequency;
  }
}

void FrameLogDrawn(const SurfaceView& view) {
  if (HashCount >= HashesWanted()) return;
  uint64_t h = 14695981039346656037ull;
  for (int32_t y = 0; y < view.height; ++y) {
    const uint8_t* row = view.bits + view.topRowOffset + static_cast<ptrdiff_t>(y) * view.rowStep;
    for (int32_t x = 0; x < view.width; ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  Hashes[HashCount++] = h;
  if (HashCount == HashWanted) PostQuitMessage(0);
}
