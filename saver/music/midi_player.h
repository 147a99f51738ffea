// MidiPlayer: plays a loaded MidiSequence on the MIDI output device and
// loops without end until stopped. Sequencer ticks follow the clock as a
// timer firing every millisecond would drive them (at each millisecond m
// of a clock, the ticks due by m x division x 1000 / tempo, at most 10 per
// millisecond), but the timer is armed only for the millisecond at which
// the next record goes out, so the player sleeps between events.
//
// Threads: Load, Play and Stop run on the main thread; OnTimer and all it
// calls run on the timer thread. A mutex stands for the busy flag: a tick
// runs only while holding it, and Stop holds it across the teardown. A stop
// request is final: Stop sets the stop flag before taking the lock, so no
// tick begins and no timer is armed once Stop has the lock, and only Play
// clears the flag. A callback waiting for the lock gives up as soon as the
// flag is set, so Stop never waits on a callback that waits on Stop.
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
constexpr uint32_t kMaxTicksPerCallback = 10;  // per millisecond of the clock
// A wake later than this after its due time is taken as a stall: the clock
// moves on by the delay instead of rushing through the music it missed.
constexpr uint32_t kMaxLateMs = 20;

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
  // Runs sequencer ticks while ticks done are below the target, at most
  // `limit` of them; ticks that send nothing are counted off at once.
  void RunTicks(uint64_t limit);
  // Arms the timer for millisecond `ms` of the current clock.
  void Arm(uint32_t ms);
  // The millisecond of the current clock at which the next tick that sends
  // something is due (the next one when ticks lag behind the clock).
  uint32_t NextWakeMs() const;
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
  // Timer callbacks that ran a tick since Play.
  uint64_t Wakeups() const { return wakeups_.load(std::memory_order_relaxed); }

 private:
  void ResetChannels();
  void ReleaseSysEx();

  std::mutex lock_;
  std::atomic<bool> stop_{true};
  uint32_t period_ = kTimerPeriodMs;
  uint32_t numerator_ = 0;  // division x 1000
  std::atomic<uint32_t> elapsed_{0};  // the clock's millisecond being handled
  int64_t clockStartUs_ = 0;           // MusicTimer::Now() at the clock's start
  uint32_t dueMs_ = 0;                 // the millisecond the timer is armed for
  uint32_t lastWakeMs_ = 0;            // the millisecond handled before
  uint64_t clockBaseMs_ = 0;           // milliseconds from Play to the clock's start
  bool inTick_ = false;
  uint32_t target_ = 0;
  uint32_t ticksDone_ = 0;
  uint32_t tempo_ = kDefaultTempo;
  uint32_t countdown_ = 0;
  int32_t deviceId_ = kMidiMapper;
  ChannelState channels_[16];
  uint64_t sequencerTick_ = 0;
  std::atomic<uint64_t> clockMs_{0};
  std::atomic<uint64_t> wakeups_{0};
  MidiSequence sequence_;
  MusicTimer timer_;
  MidiOut out_;
};
