// The hack's sound: the song as FluidSynth renders it with a General MIDI
// soundfont, replayed from its recording (song_loop.h), heard through the
// sound device (FluidSynth's drivers), or written in real time into a WAV
// file.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "song_loop.h"
#include "wav_writer.h"

typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

constexpr unsigned kSoundRate = 44100;

class HackSound {
 public:
  HackSound() = default;
  ~HackSound() { Close(); }
  HackSound(const HackSound&) = delete;
  HackSound& operator=(const HackSound&) = delete;

  // Readies the song's sound with the soundfont: from the cache folder
  // (song_loop.h; "" for none), else rendered while it plays. "" or why
  // not.
  std::string Open(const std::string& soundFont, const uint8_t* song, size_t size,
                   const std::string& cacheDir);
  // Starts the sound at `volume` per cent of the recording's amplitude
  // (0 to 100): into the WAV file at wavPath when it is not empty, else to
  // the first sound device that opens. "" or why not (then nothing renders
  // and the music stays silent).
  std::string Start(const std::string& wavPath, int volume);
  // Stops the sound (a WAV file is finished) and frees it.
  void Close();
  // Once writing the WAV file has failed (the sound then stopped), why;
  // else "".
  std::string WriteFailure() const;

  // Whether the song's recording came from the cache.
  bool FromCache() const { return loop_.FromCache(); }

  // The next frames of sound into left and right. The sound's one output
  // thread calls it.
  void Render(float* left, float* right, int frames);

 private:
  void WriteLoop();

  SongLoop loop_;
  fluid_settings_t* settings_ = nullptr;  // the sound device's
  fluid_audio_driver_t* driver_ = nullptr;
  WavWriter wav_;
  std::thread writer_;
  std::atomic<bool> stopWriter_{false};
  std::atomic<bool> writeFailed_{false};  // set by the writer thread, which then ends
  float gain_ = 1.0f;  // the volume as a factor of the recording's samples
  std::string wavPath_;
};
