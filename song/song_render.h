// The song rendered through FluidSynth as the hack plays it: the saver's
// player on the sample clock (sample_clock.h) sends its messages into the
// synthesizer, which renders them at their millisecond.
//
// The rounds of the song differ: the first starts from silence, every later
// one with the ringing tail of the round before (the release and the
// reverberation of its last notes) folded into its start. So the first two
// rounds are rendered in one run of the synthesizer: the first is played
// once, the second is the loop that then repeats without a seam, as in
// endless playing. The hack replays them from memory (song_loop.h); the
// web page's song is the same loop (tools/songrender).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/midi_player.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

// The first two rounds as 16-bit interleaved stereo: the first round, then
// the loop.
struct SongPcm {
  std::vector<int16_t> samples;
  uint64_t introFrames = 0;  // the first round's
  uint64_t Frames() const { return samples.size() / 2; }
  uint64_t LoopFrames() const { return Frames() - introFrames; }
};

// Sizes pcm for the first two rounds at `rate`: where the player's loop
// points fall is found by running the player on the music clock alone,
// before any synthesizer is open (it would hear the messages). "" or why
// not (no music, or a round longer than an hour).
std::string PlanSongRounds(const uint8_t* song, size_t size, uint32_t rate, SongPcm* pcm);

class SongRender {
 public:
  SongRender() = default;
  ~SongRender() { Close(); }
  SongRender(const SongRender&) = delete;
  SongRender& operator=(const SongRender&) = delete;

  // Makes the synthesizer at `rate`, loads the soundfont and starts the
  // player on the song, waiting for the sound's first millisecond. "" or
  // why not.
  std::string Open(const std::string& soundFont, uint32_t rate, const uint8_t* song, size_t size);
  // Stops the player and frees the synthesizer.
  void Close();

  // Renders frames into left and right, firing the music clock at every
  // millisecond boundary first. One thread renders.
  void Render(float* left, float* right, int frames);
  // Renders pcm's frames (planned by PlanSongRounds) from the start,
  // storing the frames done in `done` after each block; stops early when
  // `stop` is set. True when all were rendered.
  bool RenderAll(SongPcm* pcm, std::atomic<uint64_t>* done, const std::atomic<bool>* stop);

  MidiPlayer& Player() { return player_; }
  // The synthesizer that MidiOut plays on while a render is open, or null.
  static fluid_synth_t* Synth();

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  MidiPlayer player_;
  uint32_t rate_ = 0;
  uint64_t ms_ = 0;      // whole milliseconds rendered
  uint32_t msLeft_ = 0;  // samples until the next millisecond boundary
};
