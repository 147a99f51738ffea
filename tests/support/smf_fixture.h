// Standard MIDI Files for tests, built from readable descriptions: each
// event is a delta time and its bytes written in hex ("90 3C 64"), with
// helpers for the meta events and SysEx whose lengths are counted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline void SmfPutVlq(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = v & 0x7F;
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

inline std::vector<uint8_t> SmfHex(const std::string& hex) {
  std::vector<uint8_t> out;
  const char* p = hex.c_str();
  char* end;
  for (;;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    out.push_back(static_cast<uint8_t>(std::strtoul(p, &end, 16)));
    p = end;
  }
  return out;
}

struct SmfTrack {
  std::vector<uint8_t> bytes;

  // An event: its delta time, then its bytes as written (no status byte
  // for running status).
  SmfTrack& Ev(uint32_t delta, const std::string& hex) {
    SmfPutVlq(bytes, delta);
    for (uint8_t b : SmfHex(hex)) bytes.push_back(b);
    return *this;
  }
  SmfTrack& Meta(uint32_t delta, uint8_t type, const std::vector<uint8_t>& data) {
    SmfPutVlq(bytes, delta);
    bytes.push_back(0xFF);
    bytes.push_back(type);
    SmfPutVlq(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  SmfTrack& Text(uint32_t delta, const std::string& text, uint8_t type = 0x01) {
    return Meta(delta, type, std::vector<uint8_t>(text.begin(), text.end()));
  }
  SmfTrack& Tempo(uint32_t delta, uint32_t microseconds) {
    return Meta(delta, 0x51, {static_cast<uint8_t>(microseconds >> 16),
                              static_cast<uint8_t>(microseconds >> 8),
                              static_cast<uint8_t>(microseconds)});
  }
  // F0h, the length, then the data (which should end with F7h).
  SmfTrack& SysEx(uint32_t delta, const std::vector<uint8_t>& data, uint8_t status = 0xF0) {
    SmfPutVlq(bytes, delta);
    bytes.push_back(status);
    SmfPutVlq(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  SmfTrack& End(uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
};

inline void SmfPutBe(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A whole file: "MThd" with length 6, format, track count, division, then
// one "MTrk" chunk per track.
inline std::vector<uint8_t> SmfImage(const std::vector<SmfTrack>& tracks, uint16_t division = 960,
                                     uint16_t format = 1) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  SmfPutBe(out, 6, 4);
  SmfPutBe(out, format, 2);
  SmfPutBe(out, static_cast<uint32_t>(tracks.size()), 2);
  SmfPutBe(out, division, 2);
  for (const SmfTrack& t : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    SmfPutBe(out, static_cast<uint32_t>(t.bytes.size()), 4);
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  }
  return out;
}

// The song embedded in the Windows music tests (raw, and as a package):
// two instrument tracks and a conductor, with one SysEx.
inline std::vector<uint8_t> SmfTestSong() {
  SmfTrack conductor, lead, bass;
  conductor.Text(0, "test song", 0x03).Tempo(0, 500000).End(4000);
  lead.Ev(0, "B0 00 00").Ev(0, "C0 49").Ev(0, "B0 07 64").Ev(0, "B0 0A 30")
      .SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  bass.Ev(0, "C1 21").Ev(0, "B1 07 70");
  for (int i = 0; i < 8; ++i) {
    lead.Ev(i ? 0 : 480, "90 48 64").Ev(240, "80 48 40");
    bass.Ev(i ? 240 : 480, "91 30 70").Ev(240, "81 30 00");
  }
  return SmfImage({conductor, lead.End(), bass.End()});
}
