#include "wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void WavWriter::Fail() {
  if (ok_) error_ = std::strerror(errno);
  ok_ = false;
}

bool WavWriter::Append(const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Fail();
      return false;
    }
    bytes_ += static_cast<uint64_t>(n);
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WavWriter::Open(const std::string& path, uint32_t rate, uint16_t channels) {
  Close();
  error_.clear();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  rate_ = rate;
  channels_ = channels;
  frames_ = 0;
  bytes_ = 0;
  ok_ = true;
  uint8_t h[kHeaderSize];
  Header(h, rate, channels, 0);
  const bool written = Append(h, sizeof h);
  bytes_ = 0;  // the header is no sample
  return written;
}

bool WavWriter::Write(const int16_t* samples, uint32_t frames) {
  if (fd_ < 0 || !ok_) return false;
  uint8_t buffer[32768];  // a block of the hack's sound in one write
  const uint64_t count = uint64_t{frames} * channels_;
  for (uint64_t done = 0; done < count;) {
    size_t n = 0;
    for (; n + 2 <= sizeof buffer && done < count; n += 2, ++done)
      Put16(buffer + n, static_cast<uint16_t>(samples[done]));
    if (!Append(buffer, n)) break;
  }
  const uint64_t frameBytes = uint64_t{channels_} * 2;
  frames_ = frameBytes ? bytes_ / frameBytes : 0;
  return ok_;
}

bool WavWriter::Close() {
  if (fd_ < 0) return false;
  const uint64_t frameBytes = uint64_t{channels_} * 2;
  uint64_t bytes = frames_ * frameBytes;
  if (bytes > 0xFFFFFFFFull - 36) {
    // Too long for a WAV file: it counts the whole frames it can.
    bytes = (0xFFFFFFFFull - 36) / frameBytes * frameBytes;
    ok_ = false;
  }
  // A frame cut in two by a failed write goes; rewriting the header in
  // place needs no more room on the disk.
  if (bytes != bytes_ && ::ftruncate(fd_, static_cast<off_t>(kHeaderSize + bytes)) != 0) Fail();
  uint8_t h[kHeaderSize];
  Header(h, rate_, channels_, static_cast<uint32_t>(bytes));
  if (::pwrite(fd_, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) Fail();
  if (::close(fd_) != 0) Fail();
  fd_ = -1;
  return ok_;
}
