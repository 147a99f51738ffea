// MidiPlayer: plays a loaded MidiSequence on the MIDI output device from a
// 1 ms periodic timer, converting elapsed milliseconds into ticks with the
// current tempo, and loops without end until stopped.
//
// Threads: Load, Play and Stop run on the main thread; OnTimer and all it
// calls run on the timer thread. A mutex stands for the busy flag: a tick
// runs only while holding it (OnTimer never waits for it: a callback that
// finds it taken skips its tick), and Stop holds it across the teardown. A
// stop request is final: Stop sets the stop flag before taking the lock, so
// no tick begins and no timer is created once Stop has the lock, and only
// Play clears the flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "music/midi_out.h"
#include "music/midi_sequence.h"
#include "music/music_timer.h"

// The values last sent on one channel, resent at every loop point.
struct ChannelState {
  uint8_t program = 0;
  uint8_t bank = 0;     // controller 0
  uint8_t pan = 0;      // controller 10
  uint8_t reverb = 0;   // controller 91
  uint8_t chorus = 0;   // controller 93
  uint8_t volume = 0;   // controller 7
};

constexpr uint32_t kDefaultTempo = 400000;  // microseconds per quarter note
constexpr uint32_t kTimerPeriodMs = 1;
constexpr uint32_t kMaxTicksPerCallback = 10;

class MidiPlayer {
 public:
  MidiPlayer() = default;
  ~MidiPlayer();
  MidiPlayer(const MidiPlayer&) = delete;
  MidiPlayer& operator=(const MidiPlayer&) = delete;

  // Stops, then reads the item (name, resource type) through a DataSource
  // and builds the sequence. A failed load keeps the previous sequence.
  bool Load(const char* name, const char* type);
  // Starts the loaded music from its first record; false (and nothing
  // opened) when no sequence with records is loaded.
  bool Play();
  // Stops the timer, waits for a tick in progress, mutes every channel and
  // resets and closes the device. Always true.
  bool Stop();

  // Timer thread.
  void OnTimer(uint32_t id);
  static void TimerProc(uint32_t id, void* user);

  // Internal steps; every one runs with the lock held.
  void StartClock();
  void Tick();
  void Step();
  void Restart();
  void ResendChannelState();
  void SendVolumes(int offset);
  void AllSoundOff();

  // What tests and the recorder look at.
  const MidiSequence& Sequence() const { return sequence_; }
  MidiSequence& Sequence() { return sequence_; }
  const ChannelState& Channel(int ch) const { return channels_[ch]; }
  uint32_t Tempo() const { return tempo_; }
  uint32_t ElapsedMs() const { return elapsed_.load(std::memory_order_relaxed); }
  uint32_t TargetTicks() const { return target_; }
  uint32_t TicksDone() const { return ticksDone_; }
  uint32_t Countdown() const { return countdown_; }
  uint32_t CurrentTimer() const { return timer_.Current(); }
  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  // Sequencer ticks stepped and timer callbacks counted since Play; the
  // clock fields above restart with every StartClock, these do not.
  uint64_t SequencerTick() const { return sequencerTick_; }
  uint64_t ClockMs() const { return clockMs_.load(std::memory_order_relaxed); }

 private:
  void ResetChannels();
  void ReleaseSysEx();

  std::mutex lock_;
  std::atomic<bool> stop_{true};
  uint32_t period_ = kTimerPeriodMs;
  uint32_t numerator_ = 0;  // division x 1000
  std::atomic<uint32_t> elapsed_{0};
  uint32_t target_ = 0;
  uint32_t ticksDone_ = 0;
  uint32_t tempo_ = kDefaultTempo;
  uint32_t countdown_ = 0;
  int32_t deviceId_ = kMidiMapper;
  ChannelState channels_[16];
  uint64_t sequencerTick_ = 0;
  std::atomic<uint64_t> clockMs_{0};
  MidiSequence sequence_;
  MusicTimer timer_;
  MidiOut out_;
};

// The program's one player, built before the entry point runs.
extern MidiPlayer BgmPlayer;
