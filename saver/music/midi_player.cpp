#include "music/midi_player.h"

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

#include "music/data_source.h"
#include "music/music_memory.h"

MidiPlayer::~MidiPlayer() {
  Stop();
  std::lock_guard<std::mutex> hold(lock_);
  out_.Reset();
  out_.Close();
  timer_.Stop();
  sequence_.Clear();
}

void MidiPlayer::ResetChannels() {
  for (ChannelState& c : channels_) c = ChannelState{};
  countdown_ = 0;
  tempo_ = kDefaultTempo;
}

bool MidiPlayer::Load(const char* name, const char* type) {
  Stop();
  MidiSequence built;
  // Memory running short while the item is read fails the load, as a
  // missing item does: the saver then runs silent.
  try {
    DataSource source;
    source.SetResourceType(type);
    source.SetMaxSize(kMaxMusicBytes);
    if (!source.Open(name)) return false;
    uint32_t size = source.Size();
    if (size == 0 || size > kMaxMusicBytes) return false;
    MusicMemory::Check(size);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size]);
    if (!image || source.Read(image.get(), size) != size) return false;
    if (!built.BuildFromImage(image.get(), size)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  sequence_ = std::move(built);
  ResetChannels();
  return true;
}

bool MidiPlayer::Play() {
  if (!sequence_.IsLoaded() || sequence_.RecordCount() == 0) return false;
  Stop();
  std::lock_guard<std::mutex> hold(lock_);
  stop_.store(false, std::memory_order_release);
  ResetChannels();
  sequence_.Rewind();
  sequencerTick_ = 0;
  clockBaseMs_ = 0;
  clockMs_.store(0, std::memory_order_relaxed);
  wakeups_.store(0, std::memory_order_relaxed);
  // Playback starts whether or not a device opens.
  out_.Open(deviceId_);
  StartClock();
  return true;
}

bool MidiPlayer::Stop() {
  stop_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> hold(lock_);
  timer_.Stop();
  SendVolumes(-128);
  out_.Reset();
  ReleaseSysEx();
  out_.Close();
  return true;
}

void MidiPlayer::ReleaseSysEx() {
  for (uint32_t k = 0; k < sequence_.SysExCount(); ++k)
    if (sequence_.SysEx(k).prepared) out_.Unprepare(sequence_.SysEx(k));
}

namespace {

// The ticks a clock of `ms` milliseconds has reached: the product in 64
// bits, the quotient cut to 32.
uint32_t TicksAt(uint64_t ms, uint32_t numerator, uint32_t tempo) {
  return static_cast<uint32_t>(ms * numerator / tempo);
}

}  // namespace

void MidiPlayer::StartClock() {
  if (stop_.load(std::memory_order_acquire)) return;
  period_ = kTimerPeriodMs;
  numerator_ = uint32_t{sequence_.Division()} * 1000;
  const uint32_t at = elapsed_.load(std::memory_order_relaxed);
  if (inTick_) {
    // A tempo record or the loop point: the new clock starts at the
    // millisecond being handled, where the old one ends.
    clockStartUs_ += int64_t{at} * 1000;
    clockBaseMs_ += at;
  } else {
    clockStartUs_ = MusicTimer::Now();
  }
  elapsed_.store(0, std::memory_order_relaxed);
  lastWakeMs_ = 0;
  target_ = numerator_ / tempo_;
  ticksDone_ = 0;
  // Within a tick the timer is armed once the tick is over.
  if (!inTick_) Arm(NextWakeMs());
}

void MidiPlayer::Arm(uint32_t ms) {
  if (stop_.load(std::memory_order_acquire)) return;
  dueMs_ = ms;
  timer_.Start(clockStartUs_ + int64_t{ms} * 1000, &MidiPlayer::TimerProc, this);
}

uint32_t MidiPlayer::NextWakeMs() const {
  const uint32_t now = elapsed_.load(std::memory_order_relaxed);
  // The loop point comes at the next millisecond; so does the next tick
  // while ticks lag behind the clock, or when more ticks than one
  // millisecond may run fall due in a millisecond.
  if (!sequence_.HasMore() || ticksDone_ < TicksAt(now, numerator_, tempo_) ||
      numerator_ > uint64_t{kMaxTicksPerCallback} * tempo_)
    return now + 1;
  // The tick that sends the next record leaves ticksDone + countdown + 1
  // ticks done; its millisecond is the first whose target reaches that.
  // With no ticks at all (division 0) or beyond 32 bits, it never comes.
  const uint64_t needed = uint64_t{ticksDone_} + countdown_ + 1;
  if (numerator_ == 0 || needed > UINT32_MAX) return UINT32_MAX - 1;
  const uint64_t ms = (needed * tempo_ + numerator_ - 1) / numerator_;
  if (ms <= now) return now + 1;
  return ms > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(ms);
}

void MidiPlayer::TimerProc(uint32_t id, void* user) { static_cast<MidiPlayer*>(user)->OnTimer(id); }

void MidiPlayer::OnTimer(uint32_t id) {
  if (stop_.load(std::memory_order_acquire)) {
    MusicTimer::Kill(id);
    return;
  }
  if (id == 0 || id != timer_.Current()) return;  // replaced meanwhile
  // Play may still hold the lock for a moment after arming; Stop holds it
  // with the stop flag set, and then this callback gives up.
  std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
  while (!hold.try_lock()) {
    if (stop_.load(std::memory_order_acquire)) return;
    std::this_thread::yield();
  }
  // Looked at again under the lock: Stop or Play may have come in between.
  if (stop_.load(std::memory_order_acquire) || id != timer_.Current()) return;
  const int64_t sinceStart = MusicTimer::Now() - clockStartUs_;
  uint64_t now = sinceStart > 0 ? static_cast<uint64_t>(sinceStart) / 1000 : 0;
  if (now + 1 < dueMs_) {
    Arm(dueMs_);  // early: a delay longer than the timer takes, say
    return;
  }
  // Up to a millisecond early is on time: the timer's own clock may run a
  // little ahead of this one.
  if (now < dueMs_) now = dueMs_;
  if (now > uint64_t{dueMs_} + kMaxLateMs) {
    clockStartUs_ += static_cast<int64_t>(now - dueMs_) * 1000;
    now = dueMs_;
  }
  elapsed_.store(static_cast<uint32_t>(now), std::memory_order_relaxed);
  clockMs_.store(clockBaseMs_ + now, std::memory_order_relaxed);
  wakeups_.fetch_add(1, std::memory_order_relaxed);
  inTick_ = true;
  Tick();
  inTick_ = false;
  Arm(NextWakeMs());
}

void MidiPlayer::Tick() {
  if (!sequence_.HasMore()) {
    // The loop point.
    sequence_.Rewind();
    countdown_ = 0;
    Restart();
    return;
  }
  const uint32_t now = elapsed_.load(std::memory_order_relaxed);
  // The milliseconds slept through: they reach their ticks without sending
  // anything (the timer was armed for the first that sends), unless this
  // wake came late.
  if (now > lastWakeMs_ + 1) {
    target_ = TicksAt(now - 1, numerator_, tempo_);
    RunTicks(uint64_t{kMaxTicksPerCallback} * (now - 1 - lastWakeMs_));
  }
  // This millisecond: at most 10 ticks; a tempo record restarts the clock
  // and resets the target and the count, which the loop reads afresh.
  if (elapsed_.load(std::memory_order_relaxed) == now) {
    target_ = TicksAt(now, numerator_, tempo_);
    RunTicks(kMaxTicksPerCallback);
  }
  lastWakeMs_ = elapsed_.load(std::memory_order_relaxed);
}

void MidiPlayer::RunTicks(uint64_t limit) {
  for (uint64_t n = 0; n < limit && ticksDone_ < target_;) {
    if (countdown_ > 0) {
      // Ticks that send nothing, all at once.
      uint64_t k = std::min<uint64_t>({countdown_, target_ - ticksDone_, limit - n});
      countdown_ -= static_cast<uint32_t>(k);
      ticksDone_ += static_cast<uint32_t>(k);
      sequencerTick_ += k;
      n += k;
    } else {
      Step();
      ++ticksDone_;
      ++n;
    }
  }
}

void MidiPlayer::Step() {
  while (countdown_ == 0 && sequence_.HasMore()) {
    uint32_t message = sequence_.Message();
    uint8_t status = message & 0xFF;
    if (status == 0xF0) {
      SysExMessage& m = sequence_.SysEx(sequence_.Value());
      if (!out_.Holds(m)) out_.LongMsg(m);
    } else if (status == 0xFF) {
      uint32_t low = sequence_.Value();
      sequence_.Advance();
      uint32_t high = sequence_.Value();
      uint32_t tempo = (high << 16) | low;
      tempo_ = tempo ? tempo : kDefaultTempo;
      StartClock();
    } else {
      ChannelState& c = channels_[status & 0x0F];
      uint8_t data1 = (message >> 8) & 0xFF, data2 = (message >> 16) & 0xFF;
      if ((status & 0xF0) == 0xB0) {
        switch (data1) {
          case 0: c.bank = data2; break;
          case 7: c.volume = data2; break;
          case 10: c.pan = data2; break;
          case 91: c.reverb = data2; break;
          case 93: c.chorus = data2; break;
          default: break;
        }
      } else if ((status & 0xF0) == 0xC0) {
        c.program = data1;
      }
      out_.ShortMsg(message);
    }
    sequence_.Advance();
    countdown_ = sequence_.Time();
  }
  --countdown_;
  ++sequencerTick_;
}

void MidiPlayer::Restart() {
  if (!sequence_.IsLoaded()) return;
  // The stop flag is left alone: a stop requested meanwhile stays final.
  if (!out_.IsOpen() && out_.Open(deviceId_)) AllSoundOff();
  ResendChannelState();
  StartClock();
}

void MidiPlayer::ResendChannelState() {
  for (int ch = 0; ch < 16; ++ch) out_.ShortMsg(0xC0 | ch | (channels_[ch].program << 8));
  auto controller = [&](uint8_t number, uint8_t ChannelState::*field) {
    for (int ch = 0; ch < 16; ++ch)
      out_.ShortMsg(0xB0 | ch | (number << 8) | (channels_[ch].*field << 16));
  };
  controller(0, &ChannelState::bank);
  controller(10, &ChannelState::pan);
  controller(91, &ChannelState::reverb);
  controller(93, &ChannelState::chorus);
  SendVolumes(0);
}

void MidiPlayer::SendVolumes(int offset) {
  for (int ch = 0; ch < 16; ++ch) {
    int v = offset + channels_[ch].volume;
    v = v < 0 ? 0 : v > 127 ? 127 : v;
    out_.ShortMsg(0xB0 | ch | (7 << 8) | (v << 16));
  }
}

void MidiPlayer::AllSoundOff() {
  for (int ch = 0; ch < 16; ++ch) out_.ShortMsg(0xB0 | ch | (120 << 8));
}
