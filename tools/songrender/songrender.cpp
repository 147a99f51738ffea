// songrender MUSIC.mid SOUNDFONT OUT.raw: the background music rendered by
// FluidSynth as one loop that repeats without a seam, for players that
// only loop a recording (the web page). Writes 16-bit little-endian stereo
// at 48 kHz, raw; prints the loop's length in samples.
//
// The loop is the song from its start to its last record, the point where
// the saver's player starts it again. The song is rendered twice in one
// run of the synthesizer and the second round is kept: it starts with the
// sound the first round's last notes leave ringing (their release and
// reverberation) folded into it, exactly as in endless playing.
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "music/midi_player.h"
#include "music/midi_sequence.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 4096;  // samples rendered at a time

// A record and the sample at which it sounds, counted from the song's start.
struct Timed {
  uint64_t sample;
  uint32_t message;
  uint32_t sysex;  // number of the SysEx message, for status F0h
};

// The records with their times. Time runs at the tempo in force: ticks x
// tempo (microseconds a quarter note) / division microseconds. The loop
// ends at the last record's time.
std::vector<Timed> Schedule(const MidiSequence& seq, uint64_t* loopSamples) {
  std::vector<Timed> out;
  const SeqEvent* r = seq.Records();
  const uint64_t division = seq.Division() ? seq.Division() : 1;
  uint32_t tempo = kDefaultTempo;
  // Elapsed time in units of a microsecond / division, exact.
  uint64_t elapsed = 0;
  auto sampleAt = [&](uint64_t t) { return t * kRate / (division * 1000000); };
  for (uint32_t i = 0; i < seq.RecordCount(); ++i) {
    elapsed += uint64_t{r[i].time} * tempo;
    const uint32_t status = r[i].message & 0xFF;
    if (status == 0xFF && i + 1 < seq.RecordCount()) {
      const uint32_t value = ((r[i + 1].message >> 8) & 0xFFFF) << 16 | ((r[i].message >> 8) & 0xFFFF);
      tempo = value ? value : kDefaultTempo;
      ++i;  // the tempo's high half, at the same time
      continue;
    }
    out.push_back(Timed{sampleAt(elapsed), r[i].message, (r[i].message >> 8) & 0xFFFF});
  }
  *loopSamples = sampleAt(elapsed);
  return out;
}

void Send(fluid_synth_t* synth, const MidiSequence& seq, const Timed& e) {
  const int status = e.message & 0xFF, ch = status & 0x0F;
  const int d1 = (e.message >> 8) & 0x7F, d2 = (e.message >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, ch, d1); break;
    case 0x90: d2 ? fluid_synth_noteon(synth, ch, d1, d2) : fluid_synth_noteoff(synth, ch, d1); break;
    case 0xA0: fluid_synth_key_pressure(synth, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, ch, d1 | d2 << 7); break;
    case 0xF0:
      if (status == 0xF0 && e.sysex < seq.SysExCount()) {
        const SysExMessage& m = seq.SysEx(e.sysex);
        // FluidSynth takes the message without its F0h and closing F7h.
        int n = static_cast<int>(m.length) - 1;
        if (n > 0 && m.bytes[m.length - 1] == 0xF7) --n;
        if (n > 0)
          fluid_synth_sysex(synth, reinterpret_cast<const char*>(&m.bytes[1]), n, nullptr, nullptr,
                            nullptr, 0);
      }
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: songrender MUSIC.mid SOUNDFONT OUT.raw\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  MidiSequence seq;
  if (file.empty() || !seq.BuildFromImage(file.data(), file.size()) || seq.RecordCount() == 0) {
    std::fprintf(stderr, "songrender: %s: no music\n", argv[1]);
    return 1;
  }
  uint64_t loop = 0;
  const std::vector<Timed> events = Schedule(seq, &loop);
  if (loop == 0) {
    std::fprintf(stderr, "songrender: %s: the music takes no time\n", argv[1]);
    return 1;
  }

  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth || fluid_synth_sfload(synth, argv[2], 1) == FLUID_FAILED) {
    std::fprintf(stderr, "songrender: %s: cannot load the soundfont\n", argv[2]);
    return 1;
  }

  // Two rounds; the samples of the second are kept.
  std::vector<float> left(loop), right(loop), scratch(2 * kBlock);
  uint64_t done = 0;
  auto renderTo = [&](uint64_t until) {
    while (done < until) {
      uint64_t n = std::min<uint64_t>(until - done, kBlock);
      if (done < loop) n = std::min(n, loop - done);  // no block across the rounds
      if (done >= loop) {
        const int at = static_cast<int>(done - loop);
        fluid_synth_write_float(synth, static_cast<int>(n), left.data(), at, 1, right.data(), at, 1);
      } else {
        fluid_synth_write_float(synth, static_cast<int>(n), scratch.data(), 0, 1, scratch.data(),
                                kBlock, 1);
      }
      done += n;
    }
  };
  for (uint64_t round = 0; round < 2; ++round) {
    for (const Timed& e : events) {
      renderTo(round * loop + e.sample);
      Send(synth, seq, e);
    }
    renderTo((round + 1) * loop);
  }

  std::vector<int16_t> pcm(2 * loop);
  float peak = 0;
  for (uint64_t i = 0; i < loop; ++i) {
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    auto pcm16 = [](float v) {
      const float s = std::round(v * 32767.0f);
      return static_cast<int16_t>(s > 32767.0f ? 32767 : s < -32768.0f ? -32768 : s);
    };
    pcm[2 * i] = pcm16(left[i]);
    pcm[2 * i + 1] = pcm16(right[i]);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);

  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out || std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), out) != pcm.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "songrender: %s: cannot write\n", argv[3]);
    return 1;
  }
  std::printf("%llu samples at %d Hz, peak %.3f\n", static_cast<unsigned long long>(loop), kRate, peak);
  return 0;
}
