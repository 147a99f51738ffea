#include "wav_writer.h"

#include <algorithm>

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

constexpr int kHeaderSize = 44;

// The canonical 44-byte header: RIFF, a 16-byte fmt chunk, the data chunk.
void Header(uint8_t* h, uint32_t rate, uint16_t channels, uint32_t dataBytes) {
  const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
  std::copy_n("RIFF", 4, h);
  Put32(h + 4, 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, h + 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, channels);
  Put32(h + 24, rate);
  Put32(h + 28, rate * blockAlign);
  Put16(h + 32, blockAlign);
  Put16(h + 34, 16);
  std::copy_n("data", 4, h + 36);
  Put32(h + 40, dataBytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, uint32_t rate, uint16_t channels) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  channels_ = channels;
  frames_ = 0;
  uint8_t h[kHeaderSize];
  Header(h, rate, channels, 0);
  rate_ = rate;
  ok_ = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  return ok_;
}

bool WavWriter::Write(const int16_t* samples, uint32_t frames) {
  if (!file_) return false;
  uint8_t buffer[4096];
  const uint64_t count = uint64_t{frames} * channels_;
  for (uint64_t done = 0; done < count;) {
    size_t n = 0;
    for (; n + 2 <= sizeof buffer && done < count; n += 2, ++done)
      Put16(buffer + n, static_cast<uint16_t>(samples[done]));
    ok_ = ok_ && std::fwrite(buffer, 1, n, file_) == n;
  }
  frames_ += frames;
  return ok_;
}

bool WavWriter::Close() {
  if (!file_) return false;
  uint64_t bytes = frames_ * channels_ * 2;
  if (bytes > 0xFFFFFFFFull - 36) {
    bytes = 0xFFFFFFFFull - 36;
    ok_ = false;  // too long for a WAV file
  }
  uint8_t h[kHeaderSize];
  Header(h, rate_, channels_, static_cast<uint32_t>(bytes));
  ok_ = ok_ && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  ok_ = (std::fclose(file_) == 0) && ok_;
  file_ = nullptr;
  return ok_;
}
