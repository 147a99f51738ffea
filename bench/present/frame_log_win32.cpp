// The frame log of the saver's measuring build (MipoSV3-framelog.scr): the
// performance-counter time of every OnFrame call, and once a second the
// frame window's own frame rate. Both go into fixed arrays, so a frame
// costs two counter reads and two stores; the file named by the
// environment variable MIPO_FRAMELOG is written when the program ends.
//
// File format, one record a line, times in microseconds since the first
// frame:
//   frame <us>
//   rate <us> <frames in the last clean second>
//   lost <frames not kept because the array was full>
#include <windows.h>

#include <cstdint>
#include <cstdio>

void FrameLogOnFrame(int frameRate);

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

int64_t Micros(int64_t ticks) { return (ticks - First) * 1000000 / Frequency; }

struct Writer {
  ~Writer() { Write(); }

  static void Write() {
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"MIPO_FRAMELOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || Frequency == 0) return;
    FILE* f = _wfopen(path, L"w");
    if (!f) return;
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
