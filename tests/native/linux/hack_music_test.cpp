// The music as the hack writes it with -audio-file, against FluidSynth's
// own MIDI player rendering the same file with the same soundfont: the
// reference for where the score's notes fall.
#include <dirent.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hack_harness.h"
#include "x_client.h"
#include "xscreensaver_daemon.h"

namespace hack {
namespace {

constexpr int kRate = 44100;
constexpr const char* kFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Mono samples (left + right) of a 16-bit stereo WAV; empty when the file
// is not one, or its header does not say the length it has.
std::vector<float> ReadWav(const std::string& path, std::string* why) {
  const std::string b = ReadFile(path);
  auto u32 = [&](size_t o) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8 |
                                 static_cast<uint8_t>(b[o + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(b[o + 3])) << 24);
  };
  auto u16 = [&](size_t o) { return static_cast<uint16_t>(u32(o) & 0xFFFF); };
  if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") ||
      b.compare(36, 4, "data")) {
    *why = "not a canonical WAV file";
    return {};
  }
  if (u16(20) != 1 || u16(22) != 2 || u32(24) != kRate || u16(34) != 16) {
    *why = "not 16-bit stereo PCM at 44100";
    return {};
  }
  if (u32(4) != b.size() - 8 || u32(40) != b.size() - 44) {
    *why = "the header's sizes are not the file's";
    return {};
  }
  std::vector<float> mono((b.size() - 44) / 4);
  for (size_t i = 0; i < mono.size(); ++i) {
    int16_t l, r;
    std::memcpy(&l, b.data() + 44 + 4 * i, 2);
    std::memcpy(&r, b.data() + 46 + 4 * i, 2);
    mono[i] = (l + r) / 65536.0f;
  }
  return mono;
}

// FluidSynth's player on the sample clock: the file as FluidSynth reads it.
std::vector<float> Reference(double seconds) {
  fluid_settings_t* s = new_fluid_settings();
  fluid_settings_setnum(s, "synth.sample-rate", kRate);
  fluid_settings_setstr(s, "player.timing-source", "sample");
  fluid_synth_t* synth = new_fluid_synth(s);
  std::vector<float> mono;
  if (fluid_synth_sfload(synth, kFont, 1) != FLUID_FAILED) {
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add(player, (std::string(MIPO_ASSETS_DIR) + "/bgm.mid").c_str());
    fluid_player_play(player);
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> l(frames), r(frames);
    for (int done = 0; done < frames; done += 64) {
      int n = std::min(64, frames - done);
      fluid_synth_write_float(synth, n, l.data(), done, 1, r.data(), done, 1);
    }
    mono.resize(frames);
    for (int i = 0; i < frames; ++i) mono[i] = (l[i] + r[i]) / 2;
    fluid_player_stop(player);
    delete_fluid_player(player);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(s);
  return mono;
}

size_t FirstSound(const std::vector<float>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (std::fabs(v[i]) > 1e-3f) return i;
  return v.size();
}

double Rms(const std::vector<float>& v, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < v.size(); ++i) sum += double{v[i]} * v[i];
  return std::sqrt(sum / static_cast<double>(n));
}

// The attack curve: the energy of the sample-to-sample change (which
// leaves out the low partials) over 10 ms, taken every millisecond. Two
// renderings of the same notes share it even where their waveforms' phases
// differ, and 10 ms spans the period of the lowest notes.
std::vector<double> Envelope(const std::vector<float>& v) {
  const size_t perMs = kRate / 1000, span = 10 * perMs;
  std::vector<double> e(v.size() > span + 1 ? (v.size() - span - 1) / perMs : 0);
  for (size_t i = 0; i < e.size(); ++i)
    for (size_t j = 1; j <= span; ++j) {
      const double d = double{v[i * perMs + j]} - v[i * perMs + j - 1];
      e[i] += d * d;
    }
  return e;
}

// The shift in milliseconds (positive: `got` is later), within +-maxLag,
// at which got's loudness curve best follows the reference's over
// [at, at + n), and how well (Pearson correlation).
std::pair<int, double> BestLag(const std::vector<double>& ref, const std::vector<double>& got,
                               size_t at, size_t n, int maxLag) {
  auto correlation = [&](size_t g) {
    double mr = 0, mg = 0;
    for (size_t i = 0; i < n; ++i) {
      mr += ref[at + i];
      mg += got[g + i];
    }
    mr /= n;
    mg /= n;
    double dot = 0, er = 0, eg = 0;
    for (size_t i = 0; i < n; ++i) {
      dot += (ref[at + i] - mr) * (got[g + i] - mg);
      er += (ref[at + i] - mr) * (ref[at + i] - mr);
      eg += (got[g + i] - mg) * (got[g + i] - mg);
    }
    return er > 0 && eg > 0 ? dot / std::sqrt(er * eg) : -1.0;
  };
  int best = 0;
  double bestScore = -2;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    if (static_cast<long>(at) + lag < 0 || at + lag + n > got.size()) continue;
    const double score = correlation(at + lag);
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return {best, bestScore};
}

TEST(HackMusic, AudioFileHoldsTheScoreInTime) {
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  const std::string wav = x.Dir() + "/music.wav";
  auto hack = StartHack(x, {"-root", "-audio-file", wav});
  // Ten seconds of sound: the file grows in real time.
  ASSERT_TRUE(WaitFor(40000, [&] {
    struct stat st {};
    return (stat(wav.c_str(), &st) == 0 && st.st_size >= 44 + 10 * kRate * 4) || !hack->Running();
  })) << hack->Stderr();
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(3000));
  ASSERT_EQ(hack->Status(), 0) << hack->Stderr();
  EXPECT_EQ(hack->Stderr(), "");

  std::string why;
  const std::vector<float> got = ReadWav(wav, &why);
  ASSERT_FALSE(got.empty()) << why;
  ASSERT_GT(got.size(), static_cast<size_t>(9.5 * kRate)) << "the file holds less than 9.5 s";
  const std::vector<float> ref = Reference(10.0);
  ASSERT_FALSE(ref.empty()) << "the reference render needs " << kFont;

  // The lead-in is silent in both; the first note starts with the score's.
  const size_t refStart = FirstSound(ref), gotStart = FirstSound(got);
  ASSERT_LT(refStart, ref.size());
  const double leadMs = (static_cast<double>(gotStart) - refStart) * 1000.0 / kRate;
  EXPECT_LE(std::fabs(leadMs), 10.0) << "first sound at " << gotStart * 1000.0 / kRate
                                     << " ms, the score's at " << refStart * 1000.0 / kRate << " ms";

  // The notes after it: each fifth of a second, taken every quarter second
  // over the first five seconds of music, follows the reference best at
  // its own place. Where notes of two instruments share partials (the
  // tuba's octaves under the pizzicato chords) the small difference of
  // their start within a millisecond changes how the partials add up, and
  // such a stretch matches less well anywhere; a stretch that matches well
  // matches within 10 ms, and most stretches match well.
  const std::vector<double> refCurve = Envelope(ref), gotCurve = Envelope(got);
  const size_t startMs = refStart * 1000 / kRate;
  int stretches = 0, clear = 0;
  for (size_t at = startMs; at + 200 < startMs + 5000; at += 250, ++stretches) {
    auto [lag, score] = BestLag(refCurve, gotCurve, at, 200, 30);
    if (score < 0.9) continue;
    ++clear;
    EXPECT_LE(std::abs(lag), 10) << "at " << at << " ms the music is " << lag << " ms off the score";
  }
  EXPECT_GE(clear, stretches * 4 / 5) << "the music does not follow the score";

  // Never silent for two seconds once the music has begun.
  for (size_t at = gotStart; at + 2 * kRate <= got.size(); at += kRate / 2)
    EXPECT_GT(Rms(got, at, 2 * kRate), 1e-3) << "silent from " << at * 1000 / kRate << " ms";
}


// Two hacks on one display, each writing its music into a file of its own.
struct TwoHacks {
  explicit TwoHacks(const Xvfb& x)
      : wavs{x.Dir() + "/first.wav", x.Dir() + "/second.wav"},
        hacks{StartHack(x, {"-root", "-audio-file", wavs[0]}),
              StartHack(x, {"-root", "-audio-file", wavs[1]})} {}
  // The hack whose file first holds the seconds of music; -1 when a hack
  // ends before, or none gets there within ms.
  int PlayerAfter(int seconds, int ms) {
    const long long bytes = 44 + static_cast<long long>(seconds) * kRate * 4;
    int player = -1;
    WaitFor(ms, [&] {
      for (int i = 0; i < 2; ++i)
        if (FileSize(wavs[i]) >= bytes) player = i;
      return player >= 0 || !hacks[0]->Running() || !hacks[1]->Running();
    });
    return player;
  }
  std::string Stderr() const { return hacks[0]->Stderr() + hacks[1]->Stderr(); }

  std::string wavs[2];
  std::unique_ptr<Child> hacks[2];
};

// xscreensaver runs one hack per monitor: of two hacks on one display one
// plays, the other stays silent; when the one playing ends, the other
// takes over.
TEST(HackMusic, OneHackOfADisplayPlaysAndAnotherTakesOver) {
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  TwoHacks two(x);
  ExpectOnePlaysAndTheOtherTakesOver(two.hacks, two.wavs, SIGTERM);
  EXPECT_EQ(two.Stderr(), "");
}

// A hack that stops running in the middle of looking for its turn (swapped
// out, held in a debugger) holds up no other client of the display: a
// screen locker's dialog must still be answered.
TEST(HackMusic, AHackStoppedWhileLookingForItsTurnFreezesNoOtherClient) {
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  XClient client(x.Name());  // ends after the hacks: an open question is answered by then
  ASSERT_TRUE(client.Ok());
  const std::string wavs[2] = {x.Dir() + "/player.wav", x.Dir() + "/looker.wav"};
  auto player = StartHack(x, {"-root", "-audio-file", wavs[0]});
  ASSERT_TRUE(WaitFor(40000, [&] { return FileSize(wavs[0]) > 44 || !player->Running(); }))
      << player->Stderr();
  ASSERT_TRUE(player->Running()) << player->Stderr();
  auto looker = StartHack(x, {"-root", "-audio-file", wavs[1]},
                          {"LD_PRELOAD=" MIPO_STALL_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0"});
  ASSERT_TRUE(WaitFor(20000, [&] { return IsStopped(looker->Pid()) || !looker->Running(); }))
      << "the second hack never looked for its turn";
  ASSERT_TRUE(looker->Running()) << looker->Stderr();
  EXPECT_TRUE(client.Answers(2000)) << "the server answers no one while the stopped hack looks";
  looker->Signal(SIGKILL);
  ASSERT_TRUE(looker->Wait(5000));
  ASSERT_TRUE(player->Running()) << player->Stderr();
  player->Signal(SIGTERM);
  ASSERT_TRUE(player->Wait(5000));
  EXPECT_EQ(player->Status(), 0);
  EXPECT_EQ(player->Stderr(), "");
}

// A player that stops running (SIGSTOP) keeps the display silent for a few
// seconds only: another hack takes its turn and plays. When the old player
// runs again it finds the turn gone and stops its sound: one music still.
// Which hack plays: the one that has its WAV file open (a hack that stops
// playing finishes its file and closes it).
TEST(HackMusic, AStoppedPlayerLosesItsTurnAndStopsWhenItRunsAgain) {
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  TwoHacks two(x);
  auto& wavs = two.wavs;
  auto& hacks = two.hacks;
  auto plays = [&](int i) { return HasOpen(hacks[i]->Pid(), wavs[i]); };
  // Seven seconds of music, longer than a silent hack waits for a player
  // that stopped: a player that runs keeps its turn.
  const int player = two.PlayerAfter(7, 60000);
  ASSERT_GE(player, 0) << two.Stderr();
  const int other = 1 - player;
  ASSERT_EQ(FileSize(wavs[other]), -1) << "a hack took the turn from a player that runs\n"
                                       << hacks[other]->Stderr();

  hacks[player]->Signal(SIGSTOP);
  const auto stopped = Clock::now();
  ASSERT_TRUE(WaitFor(20000, [&] { return FileSize(wavs[other]) > 44 || !hacks[other]->Running(); }))
      << "no hack plays while the player is stopped";
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
  RecordProperty("took_over_after_ms", static_cast<int>(tookMs));
  EXPECT_LT(tookMs, 8000) << "another hack played after " << tookMs << " ms";
  ASSERT_TRUE(hacks[other]->Running()) << hacks[other]->Stderr();

  hacks[player]->Signal(SIGCONT);
  EXPECT_TRUE(WaitFor(5000, [&] { return !plays(player); })) << "the old player plays on";
  // Two more seconds of the new player's music, with the old one's file
  // as it was.
  const long long oldSize = FileSize(wavs[player]), newSize = FileSize(wavs[other]);
  ASSERT_TRUE(WaitFor(10000, [&] {
    return FileSize(wavs[other]) >= newSize + 2LL * kRate * 4 || plays(player) || !plays(other);
  })) << "the new player's music stopped";
  EXPECT_TRUE(plays(other));
  EXPECT_FALSE(plays(player));
  EXPECT_EQ(FileSize(wavs[player]), oldSize);
  for (auto& hack : hacks) {
    ASSERT_TRUE(hack->Running()) << hack->Stderr();
    hack->Signal(SIGTERM);
    ASSERT_TRUE(hack->Wait(5000));
    EXPECT_EQ(hack->Status(), 0);
    EXPECT_EQ(hack->Stderr(), "");
  }
}

// -volume scales the sound the hack plays: each volume's file, written
// beside the others on a display of its own, holds the same music, at half
// the amplitude at 50 and silent at 0.
TEST(HackMusic, VolumeScalesTheAmplitude) {
  const int volumes[] = {100, 50, 0};
  std::unique_ptr<Xvfb> displays[3];
  std::unique_ptr<Child> hacks[3];
  std::string wavs[3];
  for (int i = 0; i < 3; ++i) {
    displays[i] = std::make_unique<Xvfb>("640x480x24");
    ASSERT_TRUE(displays[i]->Ready());
    wavs[i] = displays[i]->Dir() + "/volume.wav";
    hacks[i] = StartHack(*displays[i], {"-root", "-volume", std::to_string(volumes[i]), "-audio-file", wavs[i]});
  }
  // Three seconds each: past the lead-in, well into the notes.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitFor(40000, [&] { return FileSize(wavs[i]) >= 44 + 3LL * kRate * 4 || !hacks[i]->Running(); }))
        << hacks[i]->Stderr();
    ASSERT_TRUE(hacks[i]->Running()) << hacks[i]->Stderr();
  }
  std::vector<float> sound[3];
  for (int i = 0; i < 3; ++i) {
    hacks[i]->Signal(SIGTERM);
    ASSERT_TRUE(hacks[i]->Wait(3000));
    EXPECT_EQ(hacks[i]->Status(), 0);
    EXPECT_EQ(hacks[i]->Stderr(), "");
    std::string why;
    sound[i] = ReadWav(wavs[i], &why);
    ASSERT_GE(sound[i].size(), 3u * kRate) << volumes[i] << ": " << why;
  }
  const size_t n = std::min({sound[0].size(), sound[1].size(), sound[2].size()});
  const double full = Rms(sound[0], 0, n);
  ASSERT_GT(full, 1e-2) << "no music at full volume";
  EXPECT_NEAR(Rms(sound[1], 0, n) / full, 0.5, 0.005);
  // Not some quieter sound: the same samples, halved (within the rounding
  // of left and right, 16-bit steps each).
  size_t off = 0;
  for (size_t i = 0; i < n; ++i)
    off += std::fabs(2 * sound[1][i] - sound[0][i]) > 2.5f / 65536;
  EXPECT_EQ(off, 0u) << "samples at 50 that are not half of those at 100";
  EXPECT_EQ(Rms(sound[2], 0, n), 0.0) << "sound at volume 0";
}


// The first start renders the song's recording into the cache folder; the
// next replays it from there and writes the very same sound. It reads no
// soundfont: the second start's soundfont (by the same name, size and
// time) is no soundfont at all.
TEST(HackMusic, TheNextStartPlaysTheSameSoundFromTheCache) {
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  const std::string font = x.Dir() + "/font.sf2", fake = x.Dir() + "/fake.sf2";
  ASSERT_EQ(symlink(kFont, font.c_str()), 0);
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + x.Dir() + "/cache"};
  std::string sound[2];
  for (int run = 0; run < 2; ++run) {
    const std::string wav = x.Dir() + "/run" + std::to_string(run) + ".wav";
    auto hack = StartHack(x, {"-root", "-soundfont", font, "-audio-file", wav}, env);
    ASSERT_TRUE(WaitFor(40000, [&] { return FileSize(wav) >= 44 + 2LL * kRate * 4 || !hack->Running(); }))
        << hack->Stderr();
    // The first run's recording is whole before it ends.
    if (run == 0) {
      ASSERT_TRUE(WaitFor(60000, [&] {
        return HasRecording(x.Dir() + "/cache/mipo-saver") || !hack->Running();
      }));
    }
    ASSERT_TRUE(hack->Running()) << hack->Stderr();
    hack->Signal(SIGTERM);
    ASSERT_TRUE(hack->Wait(3000));
    EXPECT_EQ(hack->Status(), 0);
    EXPECT_EQ(hack->Stderr(), "");
    sound[run] = ReadFile(wav).substr(44);
    if (run == 0) {
      struct stat real {};
      ASSERT_EQ(stat(kFont, &real), 0);
      std::ofstream(fake) << "not a soundfont";
      ASSERT_EQ(truncate(fake.c_str(), real.st_size), 0);
      const timespec times[2] = {real.st_atim, real.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, fake.c_str(), times, 0), 0);
      ASSERT_EQ(unlink(font.c_str()), 0);
      ASSERT_EQ(symlink(fake.c_str(), font.c_str()), 0);
    }
  }
  const size_t common = std::min(sound[0].size(), sound[1].size());
  ASSERT_GE(common, 2u * kRate * 4);
  EXPECT_TRUE(sound[0].compare(0, common, sound[1], 0, common) == 0)
      << "the replayed sound differs from the rendered one";
}

// A named pipe where the recording should be would block whoever opens it
// for reading: the hack does not wait for it, its frames and its music go
// on.
TEST(HackMusic, ANamedPipeInTheCacheStopsNothing) {
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  const std::string cache = x.Dir() + "/cache";
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + cache};
  std::string recording;
  {
    auto hack = StartHack(x, {"-root", "-audio-file", x.Dir() + "/first.wav"}, env);
    ASSERT_TRUE(WaitFor(60000, [&] {
      return !(recording = Recording(cache + "/mipo-saver")).empty() || !hack->Running();
    }));
    ASSERT_NE(recording, "") << hack->Stderr();
    hack->Signal(SIGTERM);
    ASSERT_TRUE(hack->Wait(3000));
  }
  ASSERT_EQ(unlink(recording.c_str()), 0);
  ASSERT_EQ(mkfifo(recording.c_str(), 0600), 0);

  const std::string wav = x.Dir() + "/second.wav", frame = x.Dir() + "/frame.ppm";
  auto hack = StartHack(x, {"-root", "-audio-file", wav, "-dump-frame", "30", frame}, env);
  EXPECT_TRUE(WaitFor(60000, [&] {
    return (FileSize(frame) >= 640 * 480 * 3 && FileSize(wav) >= 44 + 2LL * kRate * 4) ||
           !hack->Running();
  })) << "frames " << (FileSize(frame) > 0 ? "went on" : "stopped") << ", music "
      << FileSize(wav) << " bytes";
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(3000));
  EXPECT_EQ(hack->Status(), 0);
  EXPECT_EQ(hack->Stderr(), "");
}

// XDG_CACHE_HOME may point at a folder that is not the user's own, one
// that others may write: the hack plays without a cache, says so once, and
// writes nothing there. Run as nobody, in a folder of root's that all may
// write.
TEST(HackMusic, ACacheFolderOthersMayWriteIsNotUsed) {
  if (getuid() != 0) GTEST_SKIP() << "runs the hack as another user: needs root";
  Xvfb x("640x480x24");
  ASSERT_TRUE(x.Ready());
  ASSERT_EQ(chmod(x.Dir().c_str(), 0777), 0);  // the hack writes its sound here
  const std::string cache = x.Dir() + "/shared", folder = cache + "/mipo-saver";
  ASSERT_EQ(mkdir(cache.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string wav = x.Dir() + "/music.wav";
  Child hack(AsDaemonUser({HackPath(), "-root", "-audio-file", wav}),
             Environment(x.Name(), {"XDG_CACHE_HOME=" + cache}), x.Dir() + "/hack.out",
             x.Dir() + "/hack.err");
  ASSERT_TRUE(hack.Started());
  ASSERT_TRUE(WaitFor(60000, [&] { return FileSize(wav) >= 44 + 2LL * kRate * 4 || !hack.Running(); }));
  ASSERT_TRUE(hack.Running()) << hack.Stderr();
  hack.Signal(SIGTERM);
  ASSERT_TRUE(hack.Wait(3000));
  EXPECT_EQ(hack.Status(), 0);
  const std::string said = hack.Stderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("\"" + folder + "\""), std::string::npos) << said;
  EXPECT_NE(said.find("; playing without a cache\n"), std::string::npos) << said;
  EXPECT_EQ(Names(folder), std::vector<std::string>{});
}
}  // namespace
}  // namespace hack
