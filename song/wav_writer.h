// A 16-bit PCM WAV file written as the sound comes; the sizes in its header
// are filled in when it is closed.
#pragma once

#include <cstdint>
#include <string>

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { Close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates or truncates the file and writes the header; false when the
  // file cannot be written (Error() says why).
  bool Open(const std::string& path, uint32_t rate, uint16_t channels);
  // Appends frames of interleaved samples. False from the first write that
  // does not reach the file whole (a full disk, say) on; nothing more is
  // written then, and the file keeps what was.
  bool Write(const int16_t* samples, uint32_t frames);
  // Fills in the sizes and closes; true when everything was written. After
  // a failed write the file is cut to the whole frames that reached it and
  // the header counts those: a valid WAV file of the sound so far.
  bool Close();
  // The frames in the file.
  uint64_t Frames() const { return frames_; }
  // The system's reason for the first failure, or "".
  const std::string& Error() const { return error_; }

 private:
  // Writes all of bytes at the end of the file; false, with Error(), when
  // the system takes fewer.
  bool Append(const uint8_t* bytes, size_t size);
  void Fail();

  int fd_ = -1;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint64_t frames_ = 0;
  uint64_t bytes_ = 0;  // sample bytes the file holds, whole frames or not
  bool ok_ = false;
  std::string error_;
};

// A float sample (full scale +-1) as 16 bits, clipped.
inline int16_t FloatToPcm16(float v) {
  float s = v * 32767.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}
