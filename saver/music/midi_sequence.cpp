#include "music/midi_sequence.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>

#include "music/music_memory.h"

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

// The tempo of a set-tempo event: its data bytes as one big-endian number.
uint32_t TempoOf(const Event& e) {
  uint32_t tempo = 0;
  for (uint32_t i = 0; i < e.length; ++i) tempo = (tempo << 8) | e.bytes[i];
  return tempo;
}

bool IsTempo(const Event& e) { return e.status == 0xFF && e.metaType == 0x51; }

// What the header gives: the chunk length, the track count and the division.
struct SmfHeader {
  uint32_t length;
  uint16_t trackCount;
  uint16_t division;
};

// False when the image cannot hold a header or has a time-code division.
bool ReadHeader(const uint8_t* image, size_t size, SmfHeader* header) {
  if (!image || size < kHeaderBytes) return false;
  header->length = Be32(image + 4);
  header->trackCount = Be16(image + 10);
  header->division = Be16(image + 12);
  return !(header->division & 0x8000);  // time-code division: not supported
}

// Track chunks follow one another from the end of the header; a chunk
// header that does not fit ends the list, and a chunk's data is cut at the
// end of the image.
std::vector<TrackCursor> FindTracks(const uint8_t* image, size_t size, const SmfHeader& header) {
  std::vector<TrackCursor> tracks;
  uint64_t at = 8 + uint64_t{header.length};
  for (uint32_t k = 0; k < header.trackCount && at + 8 <= size; ++k) {
    TrackCursor t;
    t.start = image + at;
    uint32_t length = Be32(t.start + 4);
    t.data = t.start + 8;
    t.end = (at + 8 + length <= size) ? t.data + length : image + size;
    tracks.push_back(t);
    at += 8 + uint64_t{length};
  }
  return tracks;
}

// Records and SysEx messages all the tracks will yield, each track read on
// its own; SysEx events past the numbers a record can carry yield nothing.
struct Totals {
  uint64_t records = 0;
  uint64_t sysex = 0;
};

Totals CountRecords(std::vector<TrackCursor>& tracks) {
  Totals totals;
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
        if (totals.sysex + t.sysex < kSeqMaxSysEx) {
          ++t.sysex;
          ++t.records;
        }
      } else if (IsTempo(e) && TempoOf(e) != 0) {
        t.records += 2;
      }
    }
    totals.records += t.records;
    totals.sysex += t.sysex;
  }
  return totals;
}

// Writes the records of merged events. The ticks up to a record are owed
// to it: meta events and the like make none, and their ticks go to the
// next record written.
class RecordWriter {
 public:
  RecordWriter(std::vector<SeqEvent>& records, std::vector<SysExMessage>& sysex,
               uint64_t sysexLimit)
      : records_(records), sysex_(sysex), sysexLimit_(sysexLimit) {}

  void Take(const Event& e, uint64_t tick) {
    if (e.status <= 0xEF) {
      Emit(tick, e.status | (e.data1 << 8) | (e.data2 << 16));
    } else if (e.status == 0xF0 && sysex_.size() < sysexLimit_) {
      uint32_t k = static_cast<uint32_t>(sysex_.size());
      SysExMessage m;
      m.length = e.length + 1;
      MusicMemory::Check(m.length);
      m.bytes.reset(new uint8_t[m.length]);
      m.bytes[0] = 0xF0;
      if (e.length) std::memcpy(&m.bytes[1], e.bytes, e.length);
      sysex_.push_back(std::move(m));
      Emit(tick, 0xF0 | (k << 8));
    } else if (IsTempo(e)) {
      uint32_t tempo = TempoOf(e);
      if (tempo != 0) {
        Emit(tick, 0xFF | ((tempo & 0xFFFF) << 8));
        Emit(tick, (tempo >> 16) << 8);
      }
    }
  }

 private:
  void Emit(uint64_t tick, uint32_t message) {
    records_.push_back(SeqEvent{static_cast<uint32_t>(tick - lastTick_), message});
    lastTick_ = tick;
  }

  std::vector<SeqEvent>& records_;
  std::vector<SysExMessage>& sysex_;
  uint64_t sysexLimit_;
  uint64_t lastTick_ = 0;
};

// The merge: the events due first are taken, and the events of one tick
// are taken in turns: the first due event of every track in track order,
// then the second, and so on; within a track the file's order holds. A
// heap ordered by (tick, turn, track) gives that order without visiting
// every track for every event.
void MergeTracks(std::vector<TrackCursor>& tracks, RecordWriter& writer) {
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
    writer.Take(e, due.tick);
    if (!Active(t)) continue;
    uint32_t delta;
    if (!ReadVlq(t.position, t.end, &delta)) {
      t.ended = true;
      continue;
    }
    heap.push_back(delta ? Due{due.tick + delta, 0, due.track}
                         : Due{due.tick, due.turn + 1, due.track});
    std::push_heap(heap.begin(), heap.end(), later);
  }
}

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
  // A failed allocation fails the build and leaves the sequence empty.
  try {
    if (Build(image, size)) return true;
  } catch (const std::bad_alloc&) {
  }
  Clear();
  return false;
}

bool MidiSequence::Build(const uint8_t* image, size_t size) {
  Clear();
  SmfHeader header;
  if (!ReadHeader(image, size, &header)) return false;
  std::vector<TrackCursor> tracks = FindTracks(image, size, header);
  // Both passes read the tracks: the first counts, so that the merge
  // writes into arrays reserved once.
  const Totals totals = CountRecords(tracks);
  MusicReserve(records_, totals.records + 1);
  MusicReserve(sysex_, totals.sysex);
  RecordWriter writer(records_, sysex_, totals.sysex);
  MergeTracks(tracks, writer);
  recordCount_ = static_cast<uint32_t>(records_.size());
  records_.push_back(SeqEvent{kSeqEndTime, 0});
  division_ = header.division;
  loaded_ = true;
  return true;
}
