#include "music/midi_player.h"

#include <memory>
#include <new>

#include "music/data_source.h"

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
  DataSource source;
  source.SetResourceType(type);
  if (!source.Open(name)) return false;
  uint32_t size = source.Size();
  if (size == 0) return false;
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size]);
  if (!image || source.Read(image.get(), size) != size) return false;
  MidiSequence built;
  if (!built.BuildFromImage(image.get(), size)) return false;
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
  clockMs_.store(0, std::memory_order_relaxed);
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

void MidiPlayer::StartClock() {
  if (stop_.load(std::memory_order_acquire)) return;
  period_ = kTimerPeriodMs;
  numerator_ = uint32_t{sequence_.Division()} * 1000;
  elapsed_.store(0, std::memory_order_relaxed);
  target_ = numerator_ / tempo_;
  ticksDone_ = 0;
  timer_.Stop();
  timer_.Start(period_, &MidiPlayer::TimerProc, this);
}

void MidiPlayer::TimerProc(uint32_t id, void* user) { static_cast<MidiPlayer*>(user)->OnTimer(id); }

void MidiPlayer::OnTimer(uint32_t id) {
  if (stop_.load(std::memory_order_acquire)) {
    MusicTimer::Kill(id);
    return;
  }
  if (id == 0 || id != timer_.Current()) return;  // replaced by StartClock, may fire once more
  elapsed_.fetch_add(1, std::memory_order_relaxed);
  clockMs_.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) return;  // busy: a tick or a teardown is in progress
  // Looked at again under the lock: Stop or Play may have come in between.
  if (stop_.load(std::memory_order_acquire) || id != timer_.Current()) return;
  Tick();
}

void MidiPlayer::Tick() {
  if (sequence_.HasMore()) {
    target_ = static_cast<uint32_t>(uint64_t{elapsed_.load(std::memory_order_relaxed)} *
                                    numerator_ / tempo_);
    for (uint32_t n = 0; n < kMaxTicksPerCallback && ticksDone_ < target_; ++n) {
      Step();
      ++ticksDone_;
    }
    return;
  }
  // The loop point.
  timer_.Stop();
  sequence_.Rewind();
  countdown_ = 0;
  Restart();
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
