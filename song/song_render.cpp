#include "song_render.h"

#include <fluidsynth.h>

#include <algorithm>
#include <new>

#include "sample_clock.h"
#include "wav_writer.h"

namespace {

std::atomic<fluid_synth_t*> g_synth{nullptr};

// The library's own messages would repeat what we say once in our words.
void QuietLibrary() {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, nullptr, nullptr);
}

constexpr uint64_t kMaxRoundMs = 3600 * 1000;
constexpr int kBlock = 4096;  // frames rendered between two reports of progress

// The first frame of the millisecond `ms` of a sound at `rate`.
uint64_t FrameAt(uint64_t ms, uint32_t rate) { return ms * rate / 1000; }

}  // namespace

std::string PlanSongRounds(const uint8_t* song, size_t size, uint32_t rate, SongPcm* pcm) {
  MidiPlayer player;
  if (!player.Sequence().BuildFromImage(song, size) || !player.Play())
    return "the music cannot be read";
  // The loop point rewinds the sequence in the tick of its millisecond:
  // the next round's sound starts at that millisecond's first sample.
  uint64_t ends[2] = {0, 0};
  int found = 0;
  uint32_t last = player.Sequence().PlayIndex();
  for (uint64_t ms = 1; found < 2 && ms <= 2 * kMaxRoundMs; ++ms) {
    MusicClockTick();
    const uint32_t index = player.Sequence().PlayIndex();
    if (index < last) ends[found++] = ms;
    last = index;
  }
  player.Stop();
  if (found < 2 || ends[0] > kMaxRoundMs) return "the music is too long to loop";
  try {
    pcm->samples.assign(2 * FrameAt(ends[1], rate), 0);
  } catch (const std::bad_alloc&) {
    return "not enough memory for the music";
  }
  pcm->introFrames = FrameAt(ends[0], rate);
  return "";
}

fluid_synth_t* SongRender::Synth() { return g_synth.load(std::memory_order_acquire); }

std::string SongRender::Open(const std::string& soundFont, uint32_t rate, const uint8_t* song,
                             size_t size) {
  Close();
  QuietLibrary();
  if (!fluid_is_soundfont(soundFont.c_str()))
    return "cannot read the soundfont \"" + soundFont + "\"";
  settings_ = new_fluid_settings();
  if (!settings_) return "cannot start the synthesizer";
  fluid_settings_setnum(settings_, "synth.sample-rate", rate);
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
  rate_ = rate;
  ms_ = 0;
  msLeft_ = SamplesInMillisecond(0, rate_);
  g_synth.store(synth_, std::memory_order_release);
  // The player is playing (waiting for its first millisecond) before any
  // sound is rendered, so the music starts at the sound's first sample.
  if (!player_.Sequence().BuildFromImage(song, size) || !player_.Play()) {
    Close();
    return "the music cannot be read";
  }
  return "";
}

void SongRender::Close() {
  player_.Stop();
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

void SongRender::Render(float* left, float* right, int frames) {
  int done = 0;
  while (done < frames) {
    if (msLeft_ == 0) {
      MusicClockTick();
      ++ms_;
      msLeft_ = SamplesInMillisecond(ms_, rate_);
    }
    int n = frames - done;
    if (static_cast<uint32_t>(n) > msLeft_) n = static_cast<int>(msLeft_);
    fluid_synth_write_float(synth_, n, left, done, 1, right, done, 1);
    done += n;
    msLeft_ -= static_cast<uint32_t>(n);
  }
}

bool SongRender::RenderAll(SongPcm* pcm, std::atomic<uint64_t>* done,
                           const std::atomic<bool>* stop) {
  if (!synth_) return false;
  std::vector<float> left(kBlock), right(kBlock);
  const uint64_t frames = pcm->Frames();
  for (uint64_t at = 0; at < frames;) {
    if (stop->load(std::memory_order_relaxed)) return false;
    const int n = static_cast<int>(std::min<uint64_t>(kBlock, frames - at));
    Render(left.data(), right.data(), n);
    int16_t* out = pcm->samples.data() + 2 * at;
    for (int i = 0; i < n; ++i) {
      out[2 * i] = FloatToPcm16(left[i]);
      out[2 * i + 1] = FloatToPcm16(right[i]);
    }
    at += static_cast<uint64_t>(n);
    done->store(at, std::memory_order_release);
  }
  return true;
}
