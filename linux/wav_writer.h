// A 16-bit PCM WAV file written as the sound comes; the sizes in its header
// are filled in when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { Close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates or truncates the file and writes the header; false when the
  // file cannot be written.
  bool Open(const std::string& path, uint32_t rate, uint16_t channels);
  // Appends frames of interleaved samples.
  bool Write(const int16_t* samples, uint32_t frames);
  // Fills in the sizes and closes; true when everything was written.
  bool Close();
  uint64_t Frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint64_t frames_ = 0;
  bool ok_ = false;
};

// A float sample (full scale +-1) as 16 bits, clipped.
inline int16_t FloatToPcm16(float v) {
  float s = v * 32767.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}
