// songrender MUSIC.mid SOUNDFONT OUT.raw: the background music rendered by
// FluidSynth as one loop that repeats without a seam, for players that
// only loop a recording (the web page). Writes 16-bit little-endian stereo
// at 48 kHz, raw; prints the loop's length in samples.
//
// The loop is the song's second round as the hack renders it (the saver's
// player on the sample clock, song/song_render.h): from the player's loop
// point to the next, starting with the sound the first round's last notes
// leave ringing (their release and reverberation) folded into it, exactly
// as in endless playing.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "song_render.h"

namespace {
constexpr int kRate = 48000;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: songrender MUSIC.mid SOUNDFONT OUT.raw\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  SongPcm pcm;
  std::string why = file.empty() ? "no music" : PlanSongRounds(file.data(), file.size(), kRate, &pcm);
  if (!why.empty()) {
    std::fprintf(stderr, "songrender: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  SongRender render;
  why = render.Open(argv[2], kRate, file.data(), file.size());
  std::atomic<uint64_t> done{0};
  const std::atomic<bool> stop{false};
  if (!why.empty() || !render.RenderAll(&pcm, &done, &stop)) {
    std::fprintf(stderr, "songrender: %s\n", why.c_str());
    return 1;
  }
  render.Close();

  const int16_t* loop = pcm.samples.data() + 2 * pcm.introFrames;
  const size_t count = 2 * pcm.LoopFrames();
  int peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(int{loop[i]}));
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out || std::fwrite(loop, sizeof(int16_t), count, out) != count || std::fclose(out) != 0) {
    std::fprintf(stderr, "songrender: %s: cannot write\n", argv[3]);
    return 1;
  }
  std::printf("%llu samples at %d Hz, peak %.3f\n", static_cast<unsigned long long>(pcm.LoopFrames()),
              kRate, peak / 32767.0);
  return 0;
}
