#include "music/midi_sequence.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

constexpr size_t kHeaderBytes = 14;  // "MThd", length, format, tracks, division

// A variable-length quantity: seven bits a byte, most significant first,
// continued while the top bit is set. False when it runs past the end.
bool ReadVlq(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
  uint32_t v = 0;
  while (p < end) {
    uint8_t b = *p++;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

bool Active(const TrackCursor& t) { return !t.ended && t.end - t.position >= 2; }

// One event of a track, as read from the file.
struct Event {
  uint8_t status;
  uint8_t data1, data2;       // channel messages
  uint8_t metaType;           // FFh
  const uint8_t* bytes;       // F0h and FFh: the data bytes
  uint32_t length;
};

// Reads the event at the track's position. False (and the track ends) when
// it is malformed or runs past the end of the chunk.
bool ReadEvent(TrackCursor& t, Event* e) {
  const uint8_t* p = t.position;
  if (p >= t.end) return false;
  if (*p >= 0x80) {
    t.runningStatus = *p++;
  } else if (t.runningStatus == 0) {
    return false;  // a data byte before any status
  }
  e->status = t.runningStatus;
  e->data1 = e->data2 = e->metaType = 0;
  e->bytes = nullptr;
  e->length = 0;
  uint8_t s = e->status;
  if (s >= 0x80 && s <= 0xEF) {
    int n = (s >= 0xC0 && s <= 0xDF) ? 1 : 2;
    if (t.end - p < n) return false;
    e->data1 = p[0];
    if (n == 2) e->data2 = p[1];
    p += n;
  } else if (s == 0xF0 || s == 0xF7 || s == 0xFF) {
    if (s == 0xFF) {
      if (p >= t.end) return false;
      e->metaType = *p++;
    }
    if (!ReadVlq(p, t.end, &e->length)) return false;
    if (static_cast<uint64_t>(t.end - p) < e->length) return false;
    e->bytes = p;
    p += e->length;
  } else if (s != 0xFE) {
    return false;  // system common and real-time statuses have no place in a file
  }
  t.position = p;
  return true;
}

// Records one event makes: a channel message 1, a SysEx 1 (while numbers
// last), a non-zero tempo 2, anything else none.
uint32_t TempoOf(const Event& e) {
  uint32_t tempo = 0;
  for (uint32_t i = 0; i < e.length; ++i) tempo = (tempo << 8) | e.bytes[i];
  return tempo;
}

bool IsTempo(const Event& e) { return e.status == 0xFF && e.metaType == 0x51; }

}  // namespace

void MidiSequence::Clear() {
  loaded_ = false;
  division_ = 0;
  recordCount_ = 0;
  playIndex_ = 0;
  records_.clear();
  records_.shrink_to_fit();
  sysex_.clear();
  sysex_.shrink_to_fit();
}

bool MidiSequence::BuildFromImage(const uint8_t* image, size_t size) {
  Clear();
  if (!image || size < kHeaderBytes) return false;
  uint32_t headerLength = Be32(image + 4);
  uint16_t trackCount = Be16(image + 10);
  uint16_t division = Be16(image + 12);
  if (division & 0x8000) return false;  // time-code division: not supported

  // Track chunks follow one another from the end of the header; a chunk
  // header that does not fit ends the list, and a chunk's data is cut at
  // the end of the image.
  std::vector<TrackCursor> tracks;
  const uint8_t* imageEnd = image + size;
  uint64_t at = 8 + uint64_t{headerLength};
  for (uint32_t k = 0; k < trackCount && at + 8 <= size; ++k) {
    TrackCursor t;
    t.start = image + at;
    uint32_t length = Be32(t.start + 4);
    t.data = t.start + 8;
    t.end = (at + 8 + length <= size) ? t.data + length : imageEnd;
    tracks.push_back(t);
    at += 8 + uint64_t{length};
  }

  // First pass: each track on its own, counting what it will yield.
  uint64_t totalRecords = 0, totalSysEx = 0;
  for (TrackCursor& t : tracks) {
    t.position = t.data;
    t.runningStatus = 0;
    Event e;
    uint32_t delta;
    while (Active(t)) {
      if (!ReadVlq(t.position, t.end, &delta) || !ReadEvent(t, &e)) break;
      if (e.status <= 0xEF) {
        ++t.records;
      } else if (e.status == 0xF0) {
        if (totalSysEx + t.sysex < kSeqMaxSysEx) {
          ++t.sysex;
          ++t.records;
        }
      } else if (IsTempo(e) && TempoOf(e) != 0) {
        t.records += 2;
      }
    }
    totalRecords += t.records;
    totalSysEx += t.sysex;
  }
  records_.reserve(totalRecords + 1);
  sysex_.reserve(totalSysEx);

  // Second pass, the merge: the events due first are taken, and the events
  // of one tick are taken in turns: the first due event of every track in
  // track order, then the second, and so on; within a track the file's
  // order holds. A heap ordered by (tick, turn, track) gives that order
  // without visiting every track for every event.
  struct Due {
    uint64_t tick;
    uint32_t turn;  // events of this track taken before at this tick
    uint32_t track;
  };
  auto later = [](const Due& a, const Due& b) {
    return std::tie(a.tick, a.turn, a.track) > std::tie(b.tick, b.turn, b.track);
  };
  std::vector<Due> heap;
  for (uint32_t i = 0; i < tracks.size(); ++i) {
    TrackCursor& t = tracks[i];
    t.position = t.data;
    t.runningStatus = 0;
    t.ended = false;
    if (!Active(t)) continue;
    if (ReadVlq(t.position, t.end, &t.countdown))
      heap.push_back(Due{t.countdown, 0, i});
    else
      t.ended = true;
  }
  std::make_heap(heap.begin(), heap.end(), later);
  // The ticks up to a record are owed to it: meta events and the like make
  // none, and their ticks go to the next record written.
  uint64_t lastTick = 0;
  auto emit = [&](uint64_t tick, uint32_t message) {
    records_.push_back(SeqEvent{static_cast<uint32_t>(tick - lastTick), message});
    lastTick = tick;
  };
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Due due = heap.back();
    heap.pop_back();
    TrackCursor& t = tracks[due.track];
    Event e;
    if (!ReadEvent(t, &e)) {
      t.ended = true;
      continue;
    }
    if (e.status <= 0xEF) {
      emit(due.tick, e.status | (e.data1 << 8) | (e.data2 << 16));
    } else if (e.status == 0xF0 && sysex_.size() < totalSysEx) {
      uint32_t k = static_cast<uint32_t>(sysex_.size());
      SysExMessage m;
      m.length = e.length + 1;
      m.bytes.reset(new uint8_t[m.length]);
      m.bytes[0] = 0xF0;
      if (e.length) std::memcpy(&m.bytes[1], e.bytes, e.length);
      sysex_.push_back(std::move(m));
      emit(due.tick, 0xF0 | (k << 8));
    } else if (IsTempo(e)) {
      uint32_t tempo = TempoOf(e);
      if (tempo != 0) {
        emit(due.tick, 0xFF | ((tempo & 0xFFFF) << 8));
        emit(due.tick, (tempo >> 16) << 8);
      }
    }
    if (!Active(t)) continue;
    uint32_t delta;
    if (!ReadVlq(t.position, t.end, &delta)) {
      t.ended = true;
      continue;
    }
    heap.push_back(delta ? Due{due.tick + delta, 0, due.track} : Due{due.tick, due.turn + 1, due.track});
    std::push_heap(heap.begin(), heap.end(), later);
  }
  recordCount_ = static_cast<uint32_t>(records_.size());
  records_.push_back(SeqEvent{kSeqEndTime, 0});
  division_ = division;
  loaded_ = true;
  return true;
}
