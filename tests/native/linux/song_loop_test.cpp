// The hack's music replayed from its recording against the same song
// rendered without end, and the recording's cache file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <vector>

#include "hack_options.h"
#include "smf_fixture.h"
#include "song_loop.h"
#include "song_render.h"
#include "temp_folder.h"
#include "wav_writer.h"

namespace {

constexpr uint32_t kRate = 44100;

// Two seconds at 120 beats a minute (with extraBeat, one beat more): after a short rest, a note on each
// beat of a reverberant piano, the last chord let go at the loop point, so
// that its release and reverberation ring over the next round's start.
// The channel's volume is set, as in every song (the player sends the last
// one again at each loop point).
std::vector<uint8_t> ShortSong(bool extraBeat = false) {
  SmfTrack t;
  t.Tempo(0, 500000).Ev(0, "B0 07 64").Ev(0, "B0 5B 7F").Ev(0, "C0 00");
  t.Ev(120, "90 3C 64").Ev(120, "80 3C 40");
  t.Ev(240, "90 40 64").Ev(240, "80 40 40");
  t.Ev(240, "90 43 64").Ev(240, "80 43 40");
  if (extraBeat) t.Ev(240, "90 47 64").Ev(240, "80 47 40");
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

// The song with one more beat: a recording of another length.
std::vector<uint8_t> LongerSong() { return ShortSong(true); }

// The names in a folder.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// The recording of the song, made in dir; its path.
std::string Recorded(const std::vector<uint8_t>& song, const std::string& dir) {
  SongLoop loop;
  EXPECT_EQ(loop.Open(song.data(), song.size(), kDefaultSoundFont, kRate, dir), "");
  EXPECT_TRUE(loop.WaitRendered());
  return loop.CachePath();
}

// The writer's temporary file once had a name anyone could tell in advance
// (the recording's name and the process id): a link planted there made the
// hack truncate the file it pointed at.
TEST(SongLoopCache, ALinkPlantedWhereTheRecordingIsWrittenTruncatesNothing) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string dir = temp.path + "/cache";
  const std::string path = Recorded(song, dir);
  ASSERT_EQ(unlink(path.c_str()), 0);
  const std::string precious = temp.path + "/precious";
  WriteBytes(precious, "the user's own file");
  for (const std::string& name : {path + ".tmp-" + std::to_string(getpid()), path + ".tmp",
                                  path + ".new", path + "~"})
    ASSERT_EQ(symlink(precious.c_str(), name.c_str()), 0) << name;

  const Played rendered = Play(song, dir);
  EXPECT_FALSE(rendered.fromCache);
  const std::string kept = FileBytes(precious);
  EXPECT_TRUE(kept == "the user's own file") << "now " << kept.size() << " bytes";
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the recording is a link";
  EXPECT_TRUE(Play(song, dir).fromCache);
}

// A named pipe where the recording should be would block its reader for
// good (and with it the hack's frames): it is not read, the song is
// rendered and its recording takes the pipe's place.
TEST(SongLoopCache, ANamedPipeIsNotWaitedFor) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string path = Recorded(song, temp.path);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&] { return Play(song, temp.path); });
  if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Gives the blocked reader a writer, so that the test can end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    opened.wait();
    FAIL() << "the pipe was waited for";
  }
  const Played played = opened.get();
  EXPECT_EQ(played.opened, "");
  EXPECT_FALSE(played.fromCache);
  EXPECT_TRUE(Play(song, temp.path).fromCache);
}

// The file's header for the key of another song's recording: the key and
// the checksum agree, but the recording is not the length this song plays.
TEST(SongLoopCache, ARecordingOfAnotherLengthIsNotPlayed) {
  const std::vector<uint8_t> song = ShortSong(), longer = LongerSong();
  const TempFolder temp;
  const std::string own = temp.path + "/own", other = temp.path + "/other";
  const std::string path = Recorded(song, own);
  std::string bytes = FileBytes(Recorded(longer, other));
  const std::string mine = FileBytes(path);
  ASSERT_GT(bytes.size(), mine.size());
  bytes.replace(16, 8, mine, 16, 8);  // the key
  WriteBytes(path, bytes);

  const Played rendered = Play(song, "");
  const Played played = Play(song, own);
  EXPECT_FALSE(played.fromCache) << "another song's recording was played";
  EXPECT_EQ(played.samples, rendered.samples);
}

// The process's peak resident memory, in bytes.
long long PeakResident() {
  rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<long long>(u.ru_maxrss) * 1024;
}

// A header that claims a recording of a gigabyte, and a sparse file of
// that size: nothing of it is read into memory.
TEST(SongLoopCache, AHugeSparseFileIsNotLoaded) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string path = Recorded(song, temp.path);
  std::string header = FileBytes(path).substr(0, 48);
  const uint64_t frames = uint64_t{1} << 28;  // 1 GiB of samples
  std::memcpy(&header[32], &frames, 8);
  WriteBytes(path, header);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(48 + 4 * frames)), 0);
  const long long before = PeakResident();
  SongLoop loop;
  EXPECT_FALSE(ReadsCache(loop, song, temp.path));
  EXPECT_LT(PeakResident() - before, 256ll << 20) << "the file was read";
}

// The recording of another version of the program is not played: it may
// render the song differently.
TEST(SongLoopCache, ARecordingOfAnotherVersionIsNotPlayed) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  auto opens = [&](const char* version) {
    SongLoop loop;
    EXPECT_EQ(loop.Open(song.data(), song.size(), kDefaultSoundFont, kRate, temp.path, version), "");
    const bool hit = loop.FromCache();
    EXPECT_TRUE(loop.WaitRendered());
    return hit;
  };
  EXPECT_FALSE(opens("2.9.0"));
  EXPECT_TRUE(opens("2.9.0"));
  EXPECT_FALSE(opens("2.9.1"));
  // Without a version named, the program's own.
  {
    SongLoop loop;
    EXPECT_FALSE(ReadsCache(loop, song, temp.path));
    EXPECT_TRUE(loop.WaitRendered());
  }
  EXPECT_TRUE(opens(MIPO_VERSION_TEXT));
}

// Files a writer left when it ended before renaming (a crash, a kill) are
// removed by the next start; the file of a writer still writing, and
// anything not the cache's, stay.
TEST(SongLoopCache, TemporaryFilesOfEndedWritersAreRemoved) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  const std::string& dir = temp.path;
  const std::string kept[] = {"notes.txt", "song-0123456789abcdef.pcm.tmp-writing"};
  const std::string stale[] = {"song-0123456789abcdef.pcm.tmp-4242", "song-fedcba9876543210.pcm.tmp-Xa81Qz"};
  for (const auto& name : kept) WriteBytes(dir + "/" + name, std::string(1000, 'k'));
  for (const auto& name : stale) WriteBytes(dir + "/" + name, std::string(1000, 's'));
  // A writer at work holds a lock on its file.
  const int writing = ::open((dir + "/" + kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  ASSERT_EQ(flock(writing, LOCK_EX), 0);
  SongLoop loop;
  EXPECT_FALSE(ReadsCache(loop, song, dir));
  ::close(writing);
  const std::set<std::string> names = Names(dir);
  for (const auto& name : kept) EXPECT_EQ(names.count(name), 1u) << name << " was removed";
  for (const auto& name : stale) EXPECT_EQ(names.count(name), 0u) << name << " stayed";
}

// How a cache folder can be another's: each is shown to the loop that
// found a recording there before.
struct ForeignFolder {
  const char* name;
  bool (*make)(const std::string& dir);  // false: cannot be set up here
};
void PrintTo(const ForeignFolder& f, std::ostream* os) { *os << f.name; }

uid_t Nobody() {
  const passwd* p = getpwnam("nobody");
  return p ? p->pw_uid : 0;
}

class ForeignCacheFolder : public ::testing::TestWithParam<ForeignFolder> {};

// A folder others can write, or another user's, may hold what they put
// there: nothing is read from it and nothing written, and the loop says why
// the cache is not used.
TEST_P(ForeignCacheFolder, IsNeitherReadNorWritten) {
  const std::vector<uint8_t> song = ShortSong(), longer = LongerSong();
  const TempFolder temp;
  const std::string dir = temp.path + "/cache";
  Recorded(song, dir);
  EXPECT_EQ(SongLoop::CacheDirRefusal(dir), "");
  if (!GetParam().make(dir)) GTEST_SKIP() << "needs root";
  const std::set<std::string> before = Names(dir);
  EXPECT_NE(SongLoop::CacheDirRefusal(dir).find(dir), std::string::npos)
      << SongLoop::CacheDirRefusal(dir);

  EXPECT_FALSE(Play(song, dir).fromCache);
  EXPECT_FALSE(Play(longer, dir).fromCache);
  EXPECT_EQ(Names(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ForeignCacheFolder,
    ::testing::Values(
        ForeignFolder{"GroupWritable", [](const std::string& d) { return chmod(d.c_str(), 0770) == 0; }},
        ForeignFolder{"WritableByAll", [](const std::string& d) { return chmod(d.c_str(), 0757) == 0; }},
        ForeignFolder{"AnotherUsers",
                      [](const std::string& d) {
                        return geteuid() == 0 && Nobody() != 0 && chown(d.c_str(), Nobody(), 0) == 0;
                      }},
        // Even to the user's own: what a link leads to can change between
        // the check and the use.
        ForeignFolder{"ALinkToTheUsersOwn",
                      [](const std::string& d) {
                        const std::string real = d + "-real";
                        return rename(d.c_str(), real.c_str()) == 0 && symlink(real.c_str(), d.c_str()) == 0;
                      }},
        ForeignFolder{"ALinkToAnotherUsers",
                      [](const std::string& d) {
                        const std::string real = d + "-real";
                        return geteuid() == 0 && Nobody() != 0 && rename(d.c_str(), real.c_str()) == 0 &&
                               chown(real.c_str(), Nobody(), 0) == 0 && symlink(real.c_str(), d.c_str()) == 0;
                      }}),
    [](const ::testing::TestParamInfo<ForeignFolder>& i) { return std::string(i.param.name); });

// The user's own folder that others may read but not write is used.
TEST(SongLoopCache, AFolderOthersMayReadIsUsed) {
  const std::vector<uint8_t> song = ShortSong();
  const TempFolder temp;
  Recorded(song, temp.path);
  ASSERT_EQ(chmod(temp.path.c_str(), 0755), 0);
  EXPECT_EQ(SongLoop::CacheDirRefusal(temp.path), "");
  EXPECT_TRUE(Play(song, temp.path).fromCache);
}

}  // namespace
