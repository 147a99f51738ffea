// The hack's music replayed from its recording against the same song
// rendered without end, and the recording's cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "hack_options.h"
#include "smf_fixture.h"
#include "song_loop.h"
#include "song_render.h"
#include "wav_writer.h"

namespace {

constexpr uint32_t kRate = 44100;

// Two seconds at 120 beats a minute: after a short rest, a note on each
// beat of a reverberant piano, the last chord let go at the loop point, so
// that its release and reverberation ring over the next round's start.
// The channel's volume is set, as in every song (the player sends the last
// one again at each loop point).
std::vector<uint8_t> ShortSong() {
  SmfTrack t;
  t.Tempo(0, 500000).Ev(0, "B0 07 64").Ev(0, "B0 5B 7F").Ev(0, "C0 00");
  t.Ev(120, "90 3C 64").Ev(120, "80 3C 40");
  t.Ev(240, "90 40 64").Ev(240, "80 40 40");
  t.Ev(240, "90 43 64").Ev(240, "80 43 40");
  t.Ev(240, "90 48 70").Ev(0, "90 4C 70").Ev(480, "80 48 40").Ev(0, "80 4C 40");
  t.End();
  return SmfImage({t}, 480);
}

// The song as the synthesizer renders it when it plays without end:
// `frames` frames from its start, 16-bit interleaved stereo.
std::vector<int16_t> Endless(const std::vector<uint8_t>& song, uint64_t frames) {
  SongRender render;
  EXPECT_EQ(render.Open(kDefaultSoundFont, kRate, song.data(), song.size()), "")
      << "needs fluid-soundfont-gm";
  std::vector<int16_t> out(2 * frames);
  std::vector<float> left(1000), right(1000);
  for (uint64_t at = 0; at < frames; at += 1000) {
    const int n = static_cast<int>(std::min<uint64_t>(1000, frames - at));
    render.Render(left.data(), right.data(), n);
    for (int i = 0; i < n; ++i) {
      out[2 * (at + i)] = FloatToPcm16(left[i]);
      out[2 * (at + i) + 1] = FloatToPcm16(right[i]);
    }
  }
  return out;
}

std::vector<int16_t> Replayed(SongLoop& loop, uint64_t frames) {
  std::vector<int16_t> out(2 * frames);
  // In pieces of odd sizes, as a sound device asks.
  for (uint64_t at = 0; at < frames;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(333, frames - at));
    loop.Read(out.data() + 2 * at, n);
    at += n;
  }
  return out;
}

// The loudness of the 10 ms from frame `at`, as root mean square.
double Loudness(const std::vector<int16_t>& v, uint64_t at) {
  const uint64_t span = kRate / 100;
  double sum = 0;
  for (uint64_t i = 2 * at; i < 2 * (at + span) && i < v.size(); ++i)
    sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / (2 * span));
}

TEST(SongLoop, ReplaysTheEndlessSoundAcrossTheLoop) {
  const std::vector<uint8_t> song = ShortSong();
  SongPcm plan;
  ASSERT_EQ(PlanSongRounds(song.data(), song.size(), kRate, &plan), "");
  const uint64_t intro = plan.introFrames, loop = plan.LoopFrames();
  // The player's round: the song's 2 s and the loop point's millisecond.
  EXPECT_NEAR(static_cast<double>(loop), 2.0 * kRate, kRate / 100.0);
  const uint64_t frames = intro + 2 * loop;
  const std::vector<int16_t> endless = Endless(song, frames);

  SongLoop replay;
  ASSERT_EQ(replay.Open(song.data(), song.size(), kDefaultSoundFont, kRate, ""), "");
  const std::vector<int16_t> got = Replayed(replay, frames);

  // The first round and the second, and the join between them with the
  // first round's tail ringing over it: the very samples.
  for (uint64_t i = 0; i < 2 * (intro + loop); ++i)
    ASSERT_EQ(got[i], endless[i]) << "frame " << i / 2 << " of " << intro << " + " << loop;
  // The tail is there: the loop's first 100 ms are not the first round's
  // silence before its first note.
  EXPECT_GT(Loudness(got, intro), 30.0) << "no tail at the loop's start";
  EXPECT_LT(Loudness(got, 0), 1.0) << "the first round starts in silence";

  // The next join: the loop again, against the third round the synthesizer
  // renders. The synthesizer starts a note at the first of its 64-sample
  // blocks after the note's millisecond, and the rounds fall differently on
  // those blocks, so the waveforms differ a little: every 10 ms of the
  // loop is as loud within 2 dB as the third round's 10 ms at the same
  // place or up to 64 samples (1.5 ms) off, wherever either is above -60 dB.
  for (uint64_t at = intro + loop; at + kRate / 100 <= frames; at += kRate / 100) {
    const double a = Loudness(got, at);
    bool same = false;
    double nearest = 0;
    for (int shift = -64; shift <= 64 && !same; shift += 16) {
      nearest = Loudness(endless, at + shift);
      same = (a < 32.0 && nearest < 32.0) ||
             std::fabs(20 * std::log10((a + 1) / (nearest + 1))) < 2.0;
    }
    EXPECT_TRUE(same) << "at " << (at - intro - loop) * 1000 / kRate
                      << " ms after the second join: " << a << " against " << nearest;
  }
}

// Pages of this process in memory.
long ResidentPages() {
  long size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident;
}

// The first round plays once: once the loop plays, its memory is the
// system's again.
TEST(SongLoop, TheFirstRoundsMemoryGoesOncePlayed) {
  const std::vector<uint8_t> song = ShortSong();
  SongLoop loop;
  ASSERT_EQ(loop.Open(song.data(), song.size(), kDefaultSoundFont, kRate, ""), "");
  ASSERT_TRUE(loop.WaitRendered());
  SongPcm plan;
  ASSERT_EQ(PlanSongRounds(song.data(), song.size(), kRate, &plan), "");
  std::vector<int16_t> out(2 * plan.introFrames + 2);
  loop.Read(out.data(), static_cast<uint32_t>(plan.introFrames - 1));
  const long before = ResidentPages();
  loop.Read(out.data(), 2);  // the first round's last frame and the loop's first
  const long pages = static_cast<long>(4 * plan.introFrames / sysconf(_SC_PAGESIZE));
  // Most of them: a page or two of the rest of the process may come in.
  EXPECT_GE(before - ResidentPages(), pages * 3 / 4) << "of " << pages << " pages";
}

// A folder of its own for a test, removed with what it holds.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/mipo-song-XXXXXX";
    const char* d = mkdtemp(name);
    path = d ? d : "/nonexistent";
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Three rounds' frames of the song read from a loop opened on cacheDir:
// its first round, its loop and the loop again.
struct Played {
  std::string opened;
  bool fromCache = false;
  std::vector<int16_t> samples;
};
Played Play(const std::vector<uint8_t>& song, const std::string& cacheDir) {
  Played p;
  SongLoop loop;
  p.opened = loop.Open(song.data(), song.size(), kDefaultSoundFont, kRate, cacheDir);
  p.fromCache = loop.FromCache();
  EXPECT_TRUE(loop.WaitRendered());
  p.samples = Replayed(loop, 3 * kRate * 2);
  return p;
}

// Opens the loop on the cache folder; whether the sound came from there.
bool ReadsCache(SongLoop& loop, const std::vector<uint8_t>& song, const std::string& dir) {
  EXPECT_EQ(loop.Open(song.data(), song.size(), kDefaultSoundFont, kRate, dir), "");
  return loop.FromCache();
}

TEST(SongLoopCache, AMissWritesTheFileAndAHitRendersNothing) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string dir = temp.path + "/cache/mipo-saver";  // made as needed
  const Played rendered = Play(song, "");
  ASSERT_EQ(rendered.opened, "");

  const Played miss = Play(song, dir);
  EXPECT_FALSE(miss.fromCache);
  EXPECT_EQ(miss.samples, rendered.samples);
  SongLoop probe;
  // Read back: no synthesizer made, the same sound.
  EXPECT_TRUE(ReadsCache(probe, song, dir));
  EXPECT_EQ(SongRender::Synth(), nullptr);
  EXPECT_TRUE(Exists(probe.CachePath()));
  EXPECT_EQ(probe.CachePath().rfind(dir + "/song-", 0), 0u) << probe.CachePath();
  EXPECT_EQ(Replayed(probe, 3 * kRate * 2), rendered.samples);
  probe.Close();

  // Another song is another file, and the old one goes.
  std::vector<uint8_t> other = song;
  other[other.size() - 12] ^= 1;  // a note's key
  const Played changed = Play(other, dir);
  EXPECT_FALSE(changed.fromCache);
  EXPECT_NE(changed.samples, rendered.samples);
  SongLoop again;
  EXPECT_TRUE(ReadsCache(again, other, dir));
  EXPECT_FALSE(Exists(probe.CachePath()));
}

struct Damage {
  const char* name;
  void (*apply)(std::string* bytes);
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedCache : public ::testing::TestWithParam<Damage> {};

// A file cut short, changed or emptied is not played: the sound is
// rendered again, the same as before, and the file written anew.
TEST_P(DamagedCache, IsRenderedAgain) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string& dir = temp.path;
  const Played first = Play(song, dir);
  SongLoop probe;
  ASSERT_TRUE(ReadsCache(probe, song, dir));
  const std::string path = probe.CachePath();
  probe.Close();
  std::string bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 48u);
  GetParam().apply(&bytes);
  WriteBytes(path, bytes);

  const Played second = Play(song, dir);
  EXPECT_EQ(second.opened, "");
  EXPECT_FALSE(second.fromCache);
  EXPECT_EQ(second.samples, first.samples);
  EXPECT_TRUE(Play(song, dir).fromCache);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedCache,
    ::testing::Values(Damage{"Short", [](std::string* b) { b->resize(b->size() - 100); }},
                      Damage{"HeaderOnly", [](std::string* b) { b->resize(48); }},
                      Damage{"Empty", [](std::string* b) { b->clear(); }},
                      Damage{"ASampleChanged", [](std::string* b) { (*b)[b->size() / 2] ^= 0x40; }},
                      Damage{"AnotherMagic", [](std::string* b) { (*b)[0] = 'X'; }},
                      Damage{"LongerThanItSays", [](std::string* b) { b->append(4, '\0'); }}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// xscreensaver may run the hack as a user without a writable home: the
// folder cannot be made (here a file stands where it would be), and the
// music plays as rendered.
TEST(SongLoopCache, AFolderThatCannotBeMadeStillPlays) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string file = temp.path + "/file";
  WriteBytes(file, "not a folder");
  const Played rendered = Play(song, "");
  const Played played = Play(song, file + "/mipo-saver");
  EXPECT_EQ(played.opened, "");
  EXPECT_FALSE(played.fromCache);
  EXPECT_EQ(played.samples, rendered.samples);
  EXPECT_FALSE(Play(song, file + "/mipo-saver").fromCache);
}

TEST(SongLoopCache, FolderFromTheEnvironment) {
  const struct {
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/mipo-saver"},
      {nullptr, "/home/u", "/home/u/.cache/mipo-saver"},
      {"", "/home/u", "/home/u/.cache/mipo-saver"},
      {"relative/cache", "/home/u", "/home/u/.cache/mipo-saver"},  // not absolute: ignored
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SongLoop::CacheDir(c.xdg, c.home), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

}  // namespace
