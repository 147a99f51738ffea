#include "smf_writer.h"

namespace {

void Be32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void VarLen(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = v & 0x7F;
    v >>= 7;
  } while (v);
  while (n-- > 0) out->push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

class Track {
 public:
  void Event(uint32_t tick, std::initializer_list<uint8_t> bytes) { Event(tick, std::vector<uint8_t>(bytes)); }
  void Event(uint32_t tick, const std::vector<uint8_t>& bytes) {
    VarLen(&data_, tick - now_);
    now_ = tick;
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }
  void Meta(uint32_t tick, uint8_t type, const std::string& text) {
    std::vector<uint8_t> bytes = {0xFF, type};
    VarLen(&bytes, static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    Event(tick, bytes);
  }
  void End(uint32_t tick, std::vector<uint8_t>* file) {
    Event(tick, {0xFF, 0x2F, 0x00});
    file->insert(file->end(), {'M', 'T', 'r', 'k'});
    Be32(file, static_cast<uint32_t>(data_.size()));
    file->insert(file->end(), data_.begin(), data_.end());
  }

 private:
  std::vector<uint8_t> data_;
  uint32_t now_ = 0;
};

}  // namespace

std::vector<uint8_t> WriteSmf(const CompiledScore& score) {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  Be32(&file, 6);
  const size_t tracks = 1 + score.tracks.size();
  file.insert(file.end(), {0, 1, uint8_t(tracks >> 8), uint8_t(tracks & 0xFF),
                           uint8_t(score.division >> 8), uint8_t(score.division & 0xFF)});
  // Every track ends with the last event, where the music loops.
  Track conductor;
  conductor.Meta(0, 0x03, score.title);
  conductor.Meta(0, 0x02, score.text);
  conductor.Event(0, {0xFF, 0x58, 0x04, uint8_t(score.meter), 2, 24, 8});
  conductor.Event(0, {0xFF, 0x51, 0x03, uint8_t(score.tempo >> 16), uint8_t(score.tempo >> 8),
                      uint8_t(score.tempo)});
  conductor.End(score.loopEnd, &file);
  for (size_t p = 0; p < score.tracks.size(); ++p) {
    const ScorePart& part = score.parts[p];
    const uint8_t cc = static_cast<uint8_t>(0xB0 | part.channel);
    Track track;
    track.Meta(0, 0x03, part.name);
    track.Event(0, {cc, 0, uint8_t(part.bankMsb)});
    track.Event(0, {cc, 32, uint8_t(part.bankLsb)});
    track.Event(0, {uint8_t(0xC0 | part.channel), uint8_t(part.program)});
    track.Event(0, {cc, 7, uint8_t(part.volume)});
    track.Event(0, {cc, 10, uint8_t(part.pan)});
    for (const ScoreEvent& e : score.tracks[p]) track.Event(e.tick, e.bytes);
    track.End(score.loopEnd, &file);
  }
  return file;
}
