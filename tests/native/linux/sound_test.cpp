// The sound side of the hack without a display: WAV files, the music clock
// that runs on rendered samples, and the sequencer driven by it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "hack_assets.h"
#include "hack_options.h"
#include "music/midi_player.h"
#include "music/music_timer.h"
#include "sample_clock.h"
#include "song_render.h"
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

// A file that cannot grow (a full disk; here a file-size limit, which cuts
// the third block of 100 frames in the middle of a frame) fails from the
// write that reaches it on; what was written stays a whole WAV file whose
// header counts exactly the frames in it.
TEST(WavFile, AFailedWriteLeavesAValidFileOfWhatWasWritten) {
  const std::string path = testing::TempDir() + "/hack_full.wav";
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  WavWriter w;
  ASSERT_TRUE(w.Open(path, 44100, 2));
  rlimit small = old;
  small.rlim_cur = 44 + 1002;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<int16_t> block(2 * 100, 0x0707);
  std::vector<bool> results;
  for (int i = 0; i < 5; ++i) results.push_back(w.Write(block.data(), 100));
  const bool closed = w.Close();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_FALSE(closed);
  EXPECT_EQ(w.Frames(), 250u);
  const std::vector<uint8_t> b = Bytes(path);
  ASSERT_EQ(b.size(), 44u + 1000u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(U32(b, 40), 1000u);
  EXPECT_EQ(b[44], 7);
  EXPECT_EQ(b.back(), 7);
  std::remove(path.c_str());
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
  std::vector<int64_t> at;         // Now() at each call
  MusicTimer* rearm = nullptr;     // armed again from the callback, once
  int64_t rearmDue = 0;
};
void Count(uint32_t id, void* user) {
  auto* c = static_cast<Counter*>(user);
  c->calls.push_back(id);
  c->at.push_back(MusicTimer::Now());
  if (c->rearm) {
    MusicTimer* t = c->rearm;
    c->rearm = nullptr;
    t->Start(c->rearmDue, Count, user);
  }
}

TEST(SampleClock, EachMillisecondOfSoundMovesTheClockByOne) {
  const int64_t t0 = MusicTimer::Now();
  MusicClockTick();
  MusicClockTick();
  EXPECT_EQ(MusicTimer::Now(), t0 + 2000);
}

TEST(SampleClock, TimersFireOnceWhenTheSoundReachesTheirDueTime) {
  Counter c, past;
  MusicTimer a, b;
  const int64_t t0 = MusicTimer::Now();
  ASSERT_TRUE(a.Start(t0 + 3000, Count, &c));
  ASSERT_TRUE(b.Start(t0 - 5000, Count, &past));  // already due: the next millisecond
  const uint32_t id = a.Current();
  EXPECT_EQ(MusicTimer::Pending(), 2);
  MusicClockTick();
  EXPECT_TRUE(c.calls.empty());
  EXPECT_EQ(past.at, std::vector<int64_t>{t0 + 1000});
  MusicClockTick();
  EXPECT_TRUE(c.calls.empty());
  MusicClockTick();
  EXPECT_EQ(c.calls, std::vector<uint32_t>{id});
  EXPECT_EQ(c.at, std::vector<int64_t>{t0 + 3000});
  for (int i = 0; i < 5; ++i) MusicClockTick();
  EXPECT_EQ(c.calls.size(), 1u);  // one shot
  EXPECT_EQ(MusicTimer::Pending(), 0);
}

TEST(SampleClock, StopAndReplaceKillTheCurrentTimer) {
  Counter c;
  MusicTimer t;
  const int64_t t0 = MusicTimer::Now();
  ASSERT_TRUE(t.Start(t0 + 1000, Count, &c));
  ASSERT_TRUE(t.Start(t0 + 2000, Count, &c));  // replaces the first
  const uint32_t second = t.Current();
  MusicClockTick();
  MusicClockTick();
  EXPECT_EQ(c.calls, std::vector<uint32_t>{second});
  ASSERT_TRUE(t.Start(t0 + 3000, Count, &c));
  t.Stop();
  EXPECT_EQ(t.Current(), 0u);
  MusicClockTick();
  EXPECT_EQ(c.calls.size(), 1u);
}

TEST(SampleClock, TimerArmedInItsCallbackFiresAtALaterMillisecond) {
  Counter c;
  MusicTimer t;
  const int64_t t0 = MusicTimer::Now();
  ASSERT_TRUE(t.Start(t0 + 1000, Count, &c));
  c.rearm = &t;
  c.rearmDue = t0;  // already due when armed
  MusicClockTick();
  ASSERT_EQ(c.calls.size(), 1u);
  MusicClockTick();
  EXPECT_EQ(c.at, (std::vector<int64_t>{t0 + 1000, t0 + 2000}));
}

// The sequencer's clock is the rendered sound, however fast it is
// rendered: its first records go out at the end of the first millisecond
// of sound, not before.
TEST(SongRenderClock, SequencerFollowsTheRenderedSound) {
  SongRender render;
  ASSERT_EQ(render.Open(kDefaultSoundFont, kSoundRate, mipo_hack_bgm,
                        static_cast<size_t>(mipo_hack_bgm_end - mipo_hack_bgm)),
            "")
      << "needs fluid-soundfont-gm";
  const MidiPlayer& player = render.Player();
  std::vector<float> left(kSoundRate), right(kSoundRate);
  render.Render(left.data(), right.data(), 44);  // not yet a whole millisecond
  EXPECT_EQ(player.Wakeups(), 0u);
  EXPECT_EQ(player.SequencerTick(), 0u);
  render.Render(left.data(), right.data(), 1);
  render.Render(left.data(), right.data(), 1);  // the first millisecond is over
  EXPECT_EQ(player.Wakeups(), 1u);
  EXPECT_EQ(player.ClockMs(), 1u);
  EXPECT_GT(player.SequencerTick(), 0u);
  // A second more: the player woke for the notes in it, never past it.
  render.Render(left.data(), right.data(), kSoundRate);
  EXPECT_GT(player.ClockMs(), 1u);
  EXPECT_LE(player.ClockMs(), 1001u);
  EXPECT_GT(player.Wakeups(), 1u);
  render.Close();
  EXPECT_EQ(SongRender::Synth(), nullptr);
}

}  // namespace
