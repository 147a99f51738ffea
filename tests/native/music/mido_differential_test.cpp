// Our merged sequence against an independent reader, Debian's python3-mido:
// every note-on and note-off, with its absolute tick and channel, must be
// the same. Files are written by the test: a hand-made one using what the
// loader knows, and random ones from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/midi_sequence.h"
#include "music_test_util.h"
#include "smf_fixture.h"

namespace {

using Note = std::array<uint32_t, 6>;  // file, channel, tick, kind, note, velocity

std::vector<Note> OurNotes(uint32_t file, const std::vector<uint8_t>& image) {
  MidiSequence s;
  EXPECT_TRUE(s.BuildFromImage(image.data(), image.size()));
  std::vector<Note> out;
  uint32_t tick = 0;
  for (uint32_t i = 0; i < s.RecordCount(); ++i) {
    const SeqEvent& r = s.Records()[i];
    tick += r.time;
    uint32_t status = r.message & 0xFF;
    if (status >= 0x80 && status <= 0x9F)
      out.push_back({file, status & 0x0F, tick, status & 0xF0, (r.message >> 8) & 0xFF,
                     (r.message >> 16) & 0xFF});
  }
  return out;
}

struct Random {
  uint32_t state;
  uint32_t Next(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

std::string Hex(std::initializer_list<uint32_t> bytes) {
  std::string s;
  char b[4];
  for (uint32_t x : bytes) {
    std::snprintf(b, sizeof b, "%02X ", x & 0xFF);
    s += b;
  }
  return s;
}

std::vector<uint8_t> RandomSong(Random& rnd) {
  std::vector<SmfTrack> tracks(1 + rnd.Next(5));
  for (SmfTrack& t : tracks) {
    uint32_t lastStatus = 0;  // running status only after a channel message
    int events = static_cast<int>(rnd.Next(60));
    for (int e = 0; e < events; ++e) {
      uint32_t delta = rnd.Next(4) == 0 ? 0 : rnd.Next(8) == 0 ? rnd.Next(300000) : rnd.Next(500);
      uint32_t pick = rnd.Next(20);
      if (pick == 0) {
        t.Text(delta, "text " + std::to_string(e), static_cast<uint8_t>(1 + rnd.Next(7)));
        lastStatus = 0;
      } else if (pick == 1) {
        t.Tempo(delta, 200000 + rnd.Next(600000));
        lastStatus = 0;
      } else if (pick == 2) {
        t.SysEx(delta, {0x7E, static_cast<uint8_t>(rnd.Next(128)), 0x09, 0xF7});
        lastStatus = 0;
      } else {
        static const uint32_t kinds[] = {0x80, 0x90, 0x90, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
        uint32_t status = kinds[rnd.Next(9)] | rnd.Next(16);
        uint32_t a = rnd.Next(128), b = rnd.Next(8) == 0 ? 0 : rnd.Next(128);
        bool one = status >= 0xC0 && status <= 0xDF;
        std::string bytes = status == lastStatus ? "" : Hex({status});
        bytes += one ? Hex({a}) : Hex({a, b});
        t.Ev(delta, bytes);
        lastStatus = status;
      }
    }
    t.End(rnd.Next(1000));
  }
  return SmfImage(tracks, static_cast<uint16_t>(24 + rnd.Next(2000)), tracks.size() == 1 ? 0 : 1);
}

TEST(MidoDifferential, NotesAndTheirTicksAgreeWithMido) {
  std::vector<std::vector<uint8_t>> files;
  SmfTrack conductor, lead, bass;
  conductor.Text(0, "differential", 0x03).Tempo(0, 545454).Text(2880, "B").End(9000);
  lead.Ev(0, "B0 00 00").Ev(0, "C0 49").Ev(0, "B0 07 64").Ev(0, "0A 40")
      .Ev(2880, "90 48 64").Ev(240, "48 00").Ev(0, "4A 60").SysEx(0, {0x41, 0x10, 0xF7})
      .Ev(240, "80 4A 40").Ev(0, "90 4C 50").Ev(480, "80 4C 00").End(100);
  bass.Ev(0, "C1 21").Ev(2880, "91 30 70").Ev(0, "91 37 70").Ev(960, "81 30 00").Ev(0, "37 00")
      .Ev(0, "91 30 70").Ev(960, "81 30 00").End();
  files.push_back(SmfImage({conductor, lead, bass}));
  Random rnd{20261215};
  for (int i = 0; i < 60; ++i) files.push_back(RandomSong(rnd));

  TempFolder folder;
  std::string args;
  std::vector<Note> ours;
  for (uint32_t i = 0; i < files.size(); ++i) {
    std::string name = "song" + std::to_string(i) + ".mid";
    WriteFile(name, files[i]);
    args += " " + name;
    std::vector<Note> n = OurNotes(i, files[i]);
    ours.insert(ours.end(), n.begin(), n.end());
  }
  const char* source = std::getenv("MIPO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string cmd = std::string("/usr/bin/python3 '") + source +
                    "/tests/native/music/mido_notes.py'" + args;
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<Note> theirs;
  Note n;
  while (std::fscanf(p, "%u %u %u %u %u %u", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) == 6)
    theirs.push_back(n);
  ASSERT_EQ(pclose(p), 0) << "mido could not read the files";
  // Events of one tick from different tracks come in another order from
  // mido's track by track listing: compare them sorted.
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_GT(ours.size(), 1000u);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i)
    ASSERT_EQ(ours[i], theirs[i]) << "note " << i << " of file " << ours[i][0];
}

}  // namespace
