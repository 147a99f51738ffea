#include "midi_out_recorder.h"

#include <mutex>

#include "music/midi_out.h"
#include "music/midi_player.h"
#include "music/music_timer.h"

namespace {

struct Recorder {
  std::mutex lock;
  std::vector<MidiRecord> records;
  const MidiPlayer* player = nullptr;
  bool openSucceeds = true;
  bool holdLong = false;
  std::vector<SysExMessage*> held;  // long messages the device keeps until Reset
};

Recorder& State() {
  static Recorder* r = new Recorder;  // outlives timer threads at exit
  return *r;
}

int g_handle;  // the address stands in for an open device

void Add(MidiRecord::Kind kind, uint32_t message = 0, uint32_t length = 0) {
  Recorder& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  // The player calls its device only with its lock held, so its counters
  // are stable here.
  uint64_t tick = r.player ? r.player->SequencerTick() : 0;
  uint64_t ms = r.player ? r.player->ClockMs() : 0;
  r.records.push_back(MidiRecord{kind, message, length, tick, ms, MusicTimer::Now()});
}

}  // namespace

namespace MidiRecorder {
void Clear() {
  Recorder& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  r.records.clear();
  r.player = nullptr;
  r.openSucceeds = true;
  r.holdLong = false;
  r.held.clear();
}
void Watch(const MidiPlayer* player) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().player = player;
}
void SetOpenSucceeds(bool succeeds) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().openSucceeds = succeeds;
}
void SetHoldLongMessages(bool hold) {
  std::lock_guard<std::mutex> g(State().lock);
  State().holdLong = hold;
}
std::vector<MidiRecord> Records() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().records;
}
size_t Count() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().records.size();
}
}  // namespace MidiRecorder

// The header's first bytes say whether the device holds the message.
namespace {
constexpr uint8_t kHeld = 1;
}

MidiOut::~MidiOut() { Close(); }

bool MidiOut::Open(int32_t deviceId) {
  bool ok;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    ok = State().openSucceeds;
  }
  Add(ok ? MidiRecord::kOpen : MidiRecord::kOpenFailed, static_cast<uint32_t>(deviceId));
  if (ok) {
    handle_ = &g_handle;
    deviceId_ = deviceId;
  }
  return ok;
}

void MidiOut::ShortMsg(uint32_t message) {
  if (handle_) Add(MidiRecord::kShort, message);
}

bool MidiOut::Holds(const SysExMessage& message) const {
  return message.prepared && message.deviceHeader[0] == kHeld;
}

void MidiOut::LongMsg(SysExMessage& message) {
  if (!handle_) return;
  message.prepared = true;
  bool hold;
  {
    std::lock_guard<std::mutex> g(State().lock);
    hold = State().holdLong;
  }
  message.deviceHeader[0] = hold ? kHeld : 0;
  if (hold) {
    std::lock_guard<std::mutex> g(State().lock);
    State().held.push_back(&message);
  }
  Add(MidiRecord::kLong, message.length > 1 ? message.bytes[1] : 0, message.length);
}

void MidiOut::Unprepare(SysExMessage& message) {
  if (!handle_ || !message.prepared) return;
  message.prepared = false;
  Add(MidiRecord::kUnprepare, message.length > 1 ? message.bytes[1] : 0, message.length);
}

void MidiOut::Reset() {
  Add(MidiRecord::kReset, handle_ ? 1 : 0);
  // A reset hands every held buffer back.
  std::lock_guard<std::mutex> g(State().lock);
  for (SysExMessage* m : State().held) m->deviceHeader[0] = 0;
  State().held.clear();
}

void MidiOut::Close() {
  if (!handle_) return;
  Add(MidiRecord::kClose);
  handle_ = nullptr;
}
