// The sound side of the hack without a display: WAV files, the music clock
// that runs on rendered samples, and the sequencer driven by it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "hack_assets.h"
#include "hack_options.h"
#include "music/midi_player.h"
#include "music/music_timer.h"
#include "sample_clock.h"
#include "synth_fluidsynth.h"
#include "wav_writer.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
uint32_t U32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

TEST(WavFile, HeaderSaysWhatTheFileHolds) {
  const std::string path = testing::TempDir() + "/hack_sound.wav";
  WavWriter w;
  ASSERT_TRUE(w.Open(path, 44100, 2));
  const int16_t samples[6] = {1, -1, 32767, -32768, 0x1234, 0};
  ASSERT_TRUE(w.Write(samples, 2));
  ASSERT_TRUE(w.Write(samples + 4, 1));
  ASSERT_TRUE(w.Close());
  const std::vector<uint8_t> b = Bytes(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(U32(b, 20), 1u | 2u << 16);   // PCM, 2 channels
  EXPECT_EQ(U32(b, 24), 44100u);
  EXPECT_EQ(U32(b, 28), 44100u * 4);      // bytes a second
  EXPECT_EQ(U32(b, 32), 4u | 16u << 16);  // block align, bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(U32(b, 40), 12u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
            (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0x80, 0x34, 0x12, 0, 0}));
  std::remove(path.c_str());
}

TEST(WavFile, UnwritablePathFails) {
  WavWriter w;
  EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav", 44100, 2));
  EXPECT_FALSE(w.Close());
}

TEST(WavFile, FloatSamplesRoundAndClip) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {{0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {2.5f, 32767}, {-3.0f, -32768},
               {0.5f, 16384}, {-0.5f, -16384}, {1e-5f, 0}};
  for (const auto& c : cases) EXPECT_EQ(FloatToPcm16(c.in), c.out) << c.in;
}

TEST(SampleClock, MillisecondsOfSamples) {
  uint32_t total = 0;
  for (uint64_t ms = 0; ms < 1000; ++ms) {
    const uint32_t n = SamplesInMillisecond(ms, 44100);
    EXPECT_TRUE(n == 44 || n == 45) << ms;
    total += n;
  }
  EXPECT_EQ(total, 44100u);
  EXPECT_EQ(SamplesInMillisecond(0, 48000), 48u);
}

struct Counter {
  std::vector<uint32_t> calls;
  MusicTimer* replace = nullptr;  // restarted from the callback once
};
void Count(uint32_t id, void* user) {
  auto* c = static_cast<Counter*>(user);
  c->calls.push_back(id);
  if (c->replace) {
    MusicTimer* t = c->replace;
    c->replace = nullptr;
    t->Stop();
    t->Start(1, Count, user);
  }
}

TEST(SampleClock, TimersFireOncePerPeriodOfRenderedTime) {
  Counter every, third;
  MusicTimer a, b;
  ASSERT_TRUE(a.Start(1, Count, &every));
  ASSERT_TRUE(b.Start(3, Count, &third));
  for (int i = 0; i < 7; ++i) MusicClockTick();
  EXPECT_EQ(every.calls, std::vector<uint32_t>(7, a.Current()));
  EXPECT_EQ(third.calls, std::vector<uint32_t>(2, b.Current()));
  a.Stop();
  EXPECT_EQ(a.Current(), 0u);
  MusicClockTick();
  EXPECT_EQ(every.calls.size(), 7u);
  EXPECT_FALSE(a.Start(0, Count, &every));
}

TEST(SampleClock, TimerReplacedInItsCallbackFiresFromTheNextMillisecond) {
  Counter c;
  MusicTimer t;
  ASSERT_TRUE(t.Start(1, Count, &c));
  const uint32_t first = t.Current();
  c.replace = &t;
  MusicClockTick();
  ASSERT_EQ(c.calls, std::vector<uint32_t>{first});
  const uint32_t second = t.Current();
  EXPECT_NE(second, first);
  MusicClockTick();
  EXPECT_EQ(c.calls, (std::vector<uint32_t>{first, second}));
  t.Stop();
}

// The sequencer counts exactly the milliseconds of sound rendered, however
// fast they are rendered, and its first records go out in the first one.
TEST(HackSoundClock, SequencerFollowsTheRenderedSound) {
  HackSound sound;
  ASSERT_EQ(sound.Open(kDefaultSoundFont), "") << "needs fluid-soundfont-gm";
  MidiPlayer player;
  ASSERT_TRUE(player.Sequence().BuildFromImage(
      mipo_hack_bgm, static_cast<size_t>(mipo_hack_bgm_end - mipo_hack_bgm)));
  ASSERT_TRUE(player.Play());
  std::vector<float> left(kSoundRate), right(kSoundRate);
  EXPECT_EQ(player.ClockMs(), 0u);
  sound.Render(left.data(), right.data(), 44);  // not yet a whole millisecond
  EXPECT_EQ(player.ClockMs(), 0u);
  EXPECT_EQ(player.SequencerTick(), 0u);
  sound.Render(left.data(), right.data(), 1);
  sound.Render(left.data(), right.data(), 1);  // the first millisecond is over
  EXPECT_EQ(player.ClockMs(), 1u);
  EXPECT_GT(player.SequencerTick(), 0u);
  sound.Render(left.data(), right.data(), kSoundRate);
  EXPECT_EQ(player.ClockMs(), 1001u);
  player.Stop();
  sound.Close();
  EXPECT_EQ(HackSound::Synth(), nullptr);
}

}  // namespace
