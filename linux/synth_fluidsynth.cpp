#include "synth_fluidsynth.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "sample_clock.h"

namespace {

std::atomic<fluid_synth_t*> g_synth{nullptr};

// The library's own messages would repeat what we say once in our words.
void QuietLibrary() {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, nullptr, nullptr);
}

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

constexpr int kWriteBlockMs = 10;

}  // namespace

fluid_synth_t* HackSound::Synth() { return g_synth.load(std::memory_order_acquire); }

std::string HackSound::Open(const std::string& soundFont) {
  Close();
  QuietLibrary();
  if (!fluid_is_soundfont(soundFont.c_str()))
    return "cannot read the soundfont \"" + soundFont + "\"";
  settings_ = new_fluid_settings();
  if (!settings_) return "cannot start the synthesizer";
  fluid_settings_setnum(settings_, "synth.sample-rate", kSoundRate);
  fluid_settings_setint(settings_, "synth.threadsafe-api", 1);
  // Only the instruments the music chooses are read from the soundfont.
  fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
  synth_ = new_fluid_synth(settings_);
  if (!synth_) {
    Close();
    return "cannot start the synthesizer";
  }
  if (fluid_synth_sfload(synth_, soundFont.c_str(), 1) == FLUID_FAILED) {
    Close();
    return "cannot read the soundfont \"" + soundFont + "\"";
  }
  // The sound starts at the beginning of its first millisecond.
  ms_ = 0;
  msLeft_ = SamplesInMillisecond(0, kSoundRate);
  g_synth.store(synth_, std::memory_order_release);
  return "";
}

std::string HackSound::Start(const std::string& wavPath) {
  if (!synth_) return "no synthesizer";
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
  g_synth.store(nullptr, std::memory_order_release);
  if (synth_) {
    delete_fluid_synth(synth_);
    synth_ = nullptr;
  }
  if (settings_) {
    delete_fluid_settings(settings_);
    settings_ = nullptr;
  }
}

void HackSound::Render(float* left, float* right, int frames) {
  int done = 0;
  while (done < frames) {
    if (msLeft_ == 0) {
      MusicClockTick();
      ++ms_;
      msLeft_ = SamplesInMillisecond(ms_, kSoundRate);
    }
    int n = frames - done;
    if (static_cast<uint32_t>(n) > msLeft_) n = static_cast<int>(msLeft_);
    fluid_synth_write_float(synth_, n, left, done, 1, right, done, 1);
    done += n;
    msLeft_ -= static_cast<uint32_t>(n);
  }
}

// The file stands in for a device: blocks are rendered as the wall clock
// reaches them, so the file grows in real time and the music in it is
// where a listener would have heard it.
void HackSound::WriteLoop() {
  constexpr int frames = kSoundRate * kWriteBlockMs / 1000;
  std::vector<float> left(frames), right(frames);
  std::vector<int16_t> pcm(2 * frames);
  auto due = std::chrono::steady_clock::now();
  while (!stopWriter_.load()) {
    due += std::chrono::milliseconds(kWriteBlockMs);
    std::this_thread::sleep_until(due);
    Render(left.data(), right.data(), frames);
    for (int i = 0; i < frames; ++i) {
      pcm[2 * i] = FloatToPcm16(left[i]);
      pcm[2 * i + 1] = FloatToPcm16(right[i]);
    }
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
