// How well the music clock keeps time on the real timer, on each of its
// paths (make bench): the player plays a song of even notes for
// MUSIC_CLOCK_SECONDS (10) seconds into the recording device, and this
// prints the sequencer's drift from the wall clock and how late the notes
// went out after the millisecond the player scheduled them for. Figures
// only: on a loaded machine they grow, and nothing here fails on them.
// Run: scripts/with-wine build/win64/bench/music_clock_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music/music_timer.h"
#include "music/music_timer_win32.h"
#include "smf_fixture.h"
#include "temp_song.h"

namespace {

constexpr uint32_t kTempo = 500000, kDivision = 960;

std::string WriteSong() {
  SmfTrack t;
  t.Tempo(0, kTempo).Ev(0, "C0 00");
  for (int i = 0; i < 400; ++i) t.Ev(i ? 240 : 0, "90 3C 40").Ev(240, "80 3C 00");  // 100 s
  return WriteTempSong(SmfImage({t.End()}, kDivision, 0));
}

double Percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * double(sorted.size())))];
}

bool Measure(MusicTimerPath path, const char* name, const std::string& song, int seconds) {
  if (!MusicTimerForcePath(path)) {
    std::printf("music clock (%s timer): this system cannot have the path\n", name);
    return false;
  }
  MidiRecorder::Clear();
  MidiPlayer player;
  MidiRecorder::Watch(&player);
  if (!player.Load(song.c_str(), "MIDI")) return false;
  const int64_t start = MusicTimer::Now();
  if (!player.Play()) return false;
  Sleep(static_cast<DWORD>(seconds) * 1000);
  player.Stop();
  MidiRecorder::Watch(nullptr);

  std::vector<MidiRecord> notes;
  for (const MidiRecord& r : MidiRecorder::Records())
    if (r.kind == MidiRecord::kShort && (r.message & 0xE0) == 0x80) notes.push_back(r);
  if (notes.empty()) {
    std::printf("music clock (%s timer): no note went out\n", name);
    return false;
  }
  // The sequencer's time at the last note against the wall clock then.
  const MidiRecord& last = notes.back();
  const double wall = double(last.us - start) / 1e6;
  const double sequencer = double(last.tick) * kTempo / kDivision / 1e6;
  // How late each note went out after the millisecond it was scheduled for
  // on the player's clock (which starts within Play, a little after
  // `start`; a stall moves that clock on, and every later note then counts
  // as late by the stall).
  std::vector<double> late;
  for (const MidiRecord& r : notes) late.push_back(double(r.us - start) / 1000.0 - double(r.ms));
  std::sort(late.begin(), late.end());
  std::printf("music clock (%s timer): %zu notes in %.3f s wall, sequencer %.3f s, drift %+.2f %%; "
              "%llu wakes; notes late by median %.2f ms, p90 %.2f ms, max %.2f ms\n",
              name, notes.size(), wall, sequencer, 100 * (sequencer - wall) / wall,
              static_cast<unsigned long long>(player.Wakeups()), Percentile(late, 0.5), Percentile(late, 0.9),
              late.back());
  return true;
}

}  // namespace

int main() {
  const char* env = std::getenv("MUSIC_CLOCK_SECONDS");
  const int seconds = env ? std::max(1, std::min(90, std::atoi(env))) : 10;
  const std::string song = WriteSong();
  if (song.empty()) {
    std::printf("music clock: cannot write the song to the temp folder\n");
    return 1;
  }
  const MusicTimerPath chosen = MusicTimerDetectedPath();
  std::printf("music clock: this system's timer path: %s\n",
              chosen == MusicTimerPath::kHighResolution ? "HighResolutionWaitable" : "Multimedia");
  bool ok = Measure(MusicTimerPath::kMultimedia, "Multimedia", song, seconds);
  ok = Measure(MusicTimerPath::kHighResolution, "HighResolutionWaitable", song, seconds) && ok;
  MusicTimerForcePath(chosen);
  DeleteFileA(song.c_str());
  return ok ? 0 : 1;
}
