// MidiSequence: one Standard MIDI File turned into a single time-ordered
// list of 8-byte records (all tracks merged) and a table of SysEx
// messages, so that playback only walks an array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One record: ticks since the previous record and a packed short message
// (status in bits 0-7, data bytes in bits 8-15 and 16-23). Status F0h
// carries a SysEx number in bits 8-23; status FFh the low half of a tempo,
// whose high half is in bits 8-23 of the record after it (time 0, status 0).
struct SeqEvent {
  uint32_t time;
  uint32_t message;
};
static_assert(sizeof(SeqEvent) == 8, "records are 8 bytes");

constexpr uint32_t kSeqEndTime = 0xFFFFFFFFu;
constexpr uint32_t kSeqMaxSysEx = 0x10000;  // numbers must fit 16 bits

// F0h followed by the event's data bytes as stored, and room for the
// output device's header describing them.
struct SysExMessage {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;                 // data length + 1
  bool prepared = false;               // the device has a prepared header for it
  alignas(8) uint8_t deviceHeader[128] = {};
};

// One track chunk while a file is being merged.
struct TrackCursor {
  const uint8_t* start = nullptr;  // the chunk
  const uint8_t* data = nullptr;   // its first data byte
  const uint8_t* position = nullptr;
  const uint8_t* end = nullptr;    // past its last data byte (inside the image)
  uint8_t runningStatus = 0;
  bool ended = false;              // a malformed or truncated event stopped it
  uint32_t countdown = 0;          // ticks to the track's first event
  uint32_t records = 0;            // from the first pass
  uint32_t sysex = 0;
};

class MidiSequence {
 public:
  MidiSequence() = default;
  MidiSequence(const MidiSequence&) = delete;
  MidiSequence& operator=(const MidiSequence&) = delete;
  MidiSequence(MidiSequence&&) = default;
  MidiSequence& operator=(MidiSequence&&) = default;

  // Builds the sequence from a whole file in memory; the previous content
  // is cleared first and nothing keeps pointing into the image. Fails on a
  // missing or short header, on a time-code division and when memory runs
  // short (the sequence is then empty); a chunk or event that runs past the
  // end stops its track at its last whole event.
  bool BuildFromImage(const uint8_t* image, size_t size);
  void Clear();
  bool IsLoaded() const { return loaded_; }

  uint16_t Division() const { return division_; }
  uint32_t RecordCount() const { return recordCount_; }
  const SeqEvent* Records() const { return records_.data(); }  // count + end marker
  uint32_t SysExCount() const { return static_cast<uint32_t>(sysex_.size()); }
  SysExMessage& SysEx(uint32_t k) { return sysex_[k]; }
  const SysExMessage& SysEx(uint32_t k) const { return sysex_[k]; }

  // The play cursor; at the record count it rests on the end marker.
  void Rewind() { playIndex_ = 0; }
  bool HasMore() const { return playIndex_ < recordCount_; }
  void Advance() {
    if (playIndex_ < recordCount_) ++playIndex_;
  }
  uint32_t PlayIndex() const { return playIndex_; }
  uint32_t Time() const { return records_[playIndex_].time; }
  uint32_t Message() const { return records_[playIndex_].message; }
  uint32_t Value() const { return (records_[playIndex_].message >> 8) & 0xFFFF; }

 private:
  bool Build(const uint8_t* image, size_t size);

  bool loaded_ = false;
  uint16_t division_ = 0;
  uint32_t recordCount_ = 0;
  uint32_t playIndex_ = 0;
  std::vector<SeqEvent> records_;
  std::vector<SysExMessage> sysex_;
};
