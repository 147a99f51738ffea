#include "synth_fluidsynth.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Sound libraries print to the standard error stream themselves when a
// device is missing; while the drivers are tried, that stream is closed.
class MutedStderr {
 public:
  MutedStderr() : saved_(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~MutedStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_;
};

int DriverCallback(void* data, int len, int, float*[], int nout, float* out[]) {
  if (nout < 2) return FLUID_FAILED;
  static_cast<HackSound*>(data)->Render(out[0], out[1], len);
  return FLUID_OK;
}

// The sound is taken in blocks of 100 ms, a wakeup each: waking costs more
// than copying a recording (the device's periods below are long too).
constexpr int kWriteBlockMs = 100;

// The volume on 16-bit samples, rounded to the nearest step; at full
// volume the recording's own samples.
void ApplyGain(int16_t* samples, size_t count, float gain) {
  if (gain == 1.0f) return;
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(std::lrint(samples[i] * gain));
}

}  // namespace

std::string HackSound::Open(const std::string& soundFont, const uint8_t* song, size_t size,
                            const std::string& cacheDir) {
  Close();
  return loop_.Open(song, size, soundFont, kSoundRate, cacheDir);
}

std::string HackSound::Start(const std::string& wavPath, int volume) {
  // A linear factor: half the volume is half the amplitude.
  gain_ = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
  if (!wavPath.empty()) {
    if (!wav_.Open(wavPath, kSoundRate, 2)) {
      const std::string why = "cannot write \"" + wavPath + "\": " + wav_.Error();
      wav_.Close();
      return why;
    }
    wavPath_ = wavPath;
    writeFailed_ = false;
    stopWriter_ = false;
    writer_ = std::thread(&HackSound::WriteLoop, this);
    return "";
  }
  settings_ = new_fluid_settings();
  if (!settings_) return "no sound device";
  fluid_settings_setnum(settings_, "synth.sample-rate", kSoundRate);
  // Nothing waits for the music to answer: periods of 46 ms, few wakeups.
  fluid_settings_setint(settings_, "audio.period-size", 2048);
  fluid_settings_setint(settings_, "audio.periods", 4);
  MutedStderr muted;
  for (const char* name : {"pulseaudio", "alsa", "sdl2", "oss"}) {
    fluid_settings_setstr(settings_, "audio.driver", name);
    driver_ = new_fluid_audio_driver2(settings_, DriverCallback, this);
    if (driver_) return "";
  }
  return "no sound device";
}

void HackSound::Close() {
  if (driver_) {
    delete_fluid_audio_driver(driver_);
    driver_ = nullptr;
  }
  if (writer_.joinable()) {
    stopWriter_ = true;
    writer_.join();
  }
  wav_.Close();
  loop_.Close();
  if (settings_) {
    delete_fluid_settings(settings_);
    settings_ = nullptr;
  }
}

void HackSound::Render(float* left, float* right, int frames) {
  int16_t pcm[2 * 256];
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, 256);
    loop_.Read(pcm, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
      left[done + i] = pcm[2 * i] * gain_ / 32767.0f;
      right[done + i] = pcm[2 * i + 1] * gain_ / 32767.0f;
    }
    done += n;
  }
}

// The file stands in for a device: blocks are taken as the wall clock
// reaches them, so the file grows in real time and the music in it is
// where a listener would have heard it.
void HackSound::WriteLoop() {
  constexpr int frames = kSoundRate * kWriteBlockMs / 1000;
  std::vector<int16_t> pcm(2 * frames);
  // The file's time starts when its first block is there (a rendering just
  // begun takes a moment), as a device's first sound would.
  while (!loop_.Started(frames) && !stopWriter_.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto due = std::chrono::steady_clock::now();
  while (!stopWriter_.load()) {
    due += std::chrono::milliseconds(kWriteBlockMs);
    std::this_thread::sleep_until(due);
    loop_.Read(pcm.data(), frames);
    ApplyGain(pcm.data(), pcm.size(), gain_);
    // A file that takes no more (a full disk) ends the sound: the file
    // keeps what it has, and the owner hears of it once (WriteFailure).
    if (!wav_.Write(pcm.data(), frames)) {
      writeFailed_.store(true, std::memory_order_release);
      return;
    }
  }
}

std::string HackSound::WriteFailure() const {
  if (!writeFailed_.load(std::memory_order_acquire)) return "";
  return "cannot write \"" + wavPath_ + "\": " + wav_.Error();
}
