// The hack's sound: a FluidSynth synthesizer with a General MIDI soundfont,
// heard through the sound device, or written in real time into a WAV file.
// Whichever renders the sound also drives the music timer (sample_clock.h),
// so the sequencer's events land in the sound at their millisecond.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "wav_writer.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

constexpr unsigned kSoundRate = 44100;

class HackSound {
 public:
  HackSound() = default;
  ~HackSound() { Close(); }
  HackSound(const HackSound&) = delete;
  HackSound& operator=(const HackSound&) = delete;

  // Makes the synthesizer and loads the soundfont. "" or why not.
  std::string Open(const std::string& soundFont);
  // Starts the sound: into the WAV file at wavPath when it is not empty,
  // else to the first sound device that opens. "" or why not (then nothing
  // renders and the music stays silent).
  std::string Start(const std::string& wavPath);
  // Stops the sound (a WAV file is finished) and frees the synthesizer.
  void Close();
  // Once writing the WAV file has failed (the sound then stopped), why;
  // else "".
  std::string WriteFailure() const;

  // The synthesizer that MidiOut plays on while the sound is open, or null.
  static fluid_synth_t* Synth();

  // Renders frames of sound into left and right, firing the music clock at
  // every millisecond boundary first. The sound's one rendering thread
  // calls it.
  void Render(float* left, float* right, int frames);

 private:
  void WriteLoop();

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_audio_driver_t* driver_ = nullptr;
  WavWriter wav_;
  std::thread writer_;
  std::atomic<bool> stopWriter_{false};
  std::atomic<bool> writeFailed_{false};  // set by the writer thread, which then ends
  std::string wavPath_;
  uint64_t ms_ = 0;           // whole milliseconds rendered
  uint32_t msLeft_ = 0;       // samples until the next millisecond boundary
};
