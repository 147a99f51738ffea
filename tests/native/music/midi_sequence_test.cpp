#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/midi_sequence.h"
#include "smf_fixture.h"

namespace {

struct Rec {
  uint32_t time;
  uint32_t message;
  bool operator==(const Rec& o) const { return time == o.time && message == o.message; }
};
std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "{" << r.time << ", 0x" << std::hex << r.message << std::dec << "}";
}

std::vector<Rec> RecordsOf(const MidiSequence& s) {
  std::vector<Rec> out;
  for (uint32_t i = 0; i < s.RecordCount(); ++i) out.push_back({s.Records()[i].time, s.Records()[i].message});
  return out;
}

std::vector<Rec> Build(const std::vector<uint8_t>& image) {
  MidiSequence s;
  EXPECT_TRUE(s.BuildFromImage(image.data(), image.size()));
  EXPECT_EQ(s.Records()[s.RecordCount()].time, kSeqEndTime) << "the end marker follows";
  return RecordsOf(s);
}

uint32_t Msg(const std::string& hex) {
  std::vector<uint8_t> b = SmfHex(hex);
  uint32_t m = 0;
  for (size_t i = 0; i < b.size(); ++i) m |= uint32_t{b[i]} << (8 * i);
  return m;
}

TEST(MidiSequence, EventsOfOneTickAreTakenInTurnsAcrossTracks) {
  SmfTrack t1, t2;
  t1.Ev(0, "90 01 11").Ev(0, "90 02 12").Ev(0, "90 03 13").End();
  t2.Ev(0, "91 01 21").Ev(0, "91 02 22").Ev(0, "91 03 23").End();
  EXPECT_EQ(Build(SmfImage({t1, t2})),
            (std::vector<Rec>{{0, Msg("90 01 11")}, {0, Msg("91 01 21")}, {0, Msg("90 02 12")},
                              {0, Msg("91 02 22")}, {0, Msg("90 03 13")}, {0, Msg("91 03 23")}}));
}

TEST(MidiSequence, TimesAreTicksSinceThePreviousRecordAcrossTracks) {
  SmfTrack t1, t2;
  t1.Ev(0, "90 3C 40").Ev(480, "80 3C 00").Ev(480, "90 3E 40").End();
  t2.Ev(240, "91 30 40").Ev(960, "81 30 00").End(5000);
  EXPECT_EQ(Build(SmfImage({t1, t2})),
            (std::vector<Rec>{{0, Msg("90 3C 40")}, {240, Msg("91 30 40")}, {240, Msg("80 3C 00")},
                              {480, Msg("90 3E 40")}, {240, Msg("81 30 00")}}));
}

TEST(MidiSequence, MetaEventsLeaveTheirTicksOwedToTheNextRecord) {
  SmfTrack t;
  t.Ev(0, "90 3C 40").Text(100, "between").Ev(100, "80 3C 00").End(50);
  EXPECT_EQ(Build(SmfImage({t})), (std::vector<Rec>{{0, Msg("90 3C 40")}, {200, Msg("80 3C 00")}}));
}

TEST(MidiSequence, TheFirstRecordKeepsTheTicksSinceTheStart) {
  SmfTrack conductor, t;
  conductor.Text(0, "name", 0x03).End(2000);
  t.Ev(480, "C0 05").Ev(0, "90 3C 40").End();
  EXPECT_EQ(Build(SmfImage({conductor, t})),
            (std::vector<Rec>{{480, Msg("C0 05")}, {0, Msg("90 3C 40")}}));
}

TEST(MidiSequence, ATempoIsTwoRecordsLowHalfThenHighHalf) {
  SmfTrack t;
  t.Ev(0, "90 3C 40").Meta(10, 0x51, {0x08, 0x52, 0xAE}).Ev(5, "80 3C 00").End();
  EXPECT_EQ(Build(SmfImage({t})),
            (std::vector<Rec>{{0, Msg("90 3C 40")}, {10, 0x52AEFFu}, {0, 0x000800u}, {5, Msg("80 3C 00")}}));
}

TEST(MidiSequence, ZeroTemposAndFilesWithoutTempoMakeNoTempoRecord) {
  SmfTrack zero, none;
  zero.Tempo(0, 0).Ev(0, "90 3C 40").Meta(0, 0x51, {0x01, 0, 0, 0, 0}).Ev(10, "80 3C 00").End();
  none.Ev(0, "90 3C 40").Ev(10, "80 3C 00").End();
  for (const auto& image : {SmfImage({zero}), SmfImage({none})})
    for (const Rec& r : Build(image)) EXPECT_NE(r.message & 0xFF, 0xFFu) << r;
}

TEST(MidiSequence, TicksAfterTheLastRecordAreNotKept) {
  SmfTrack t1, t2;
  t1.Ev(0, "90 3C 40").Ev(100, "80 3C 00").End(5280);
  t2.Text(0, "x").End(9000);
  MidiSequence s;
  std::vector<uint8_t> image = SmfImage({t1, t2});
  ASSERT_TRUE(s.BuildFromImage(image.data(), image.size()));
  ASSERT_EQ(s.RecordCount(), 2u);
  EXPECT_EQ(s.Records()[2].time, kSeqEndTime);
  EXPECT_EQ(s.Records()[2].message, 0u);
}

TEST(MidiSequence, RunningStatusSysExAndTheirNumbers) {
  SmfTrack t1, t2;
  t1.Ev(0, "90 3C 40").Ev(10, "3E 41").SysEx(0, {0x41, 0x10, 0xF7}).Ev(5, "80 3C 00").End();
  t2.SysEx(10, {0x7E, 0xF7}).Ev(0, "C1 07").Ev(0, "08").End();
  MidiSequence s;
  std::vector<uint8_t> image = SmfImage({t1, t2});
  ASSERT_TRUE(s.BuildFromImage(image.data(), image.size()));
  // At tick 10, in turns: t1's note, t2's SysEx (number 0), t1's SysEx
  // (number 1), t2's program change, then t2's running-status program change.
  EXPECT_EQ(RecordsOf(s), (std::vector<Rec>{{0, Msg("90 3C 40")}, {10, Msg("90 3E 41")},
                                             {0, 0x0000F0u}, {0, 0x0001F0u}, {0, Msg("C1 07")},
                                             {0, Msg("C1 08")}, {5, Msg("80 3C 00")}}));
  ASSERT_EQ(s.SysExCount(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(s.SysEx(0).bytes.get(), s.SysEx(0).bytes.get() + s.SysEx(0).length),
            (std::vector<uint8_t>{0xF0, 0x7E, 0xF7}));
  EXPECT_EQ(std::vector<uint8_t>(s.SysEx(1).bytes.get(), s.SysEx(1).bytes.get() + s.SysEx(1).length),
            (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0xF7}));
}

TEST(MidiSequence, ClearAndLoadedState) {
  MidiSequence s;
  EXPECT_FALSE(s.IsLoaded());
  std::vector<uint8_t> empty = SmfImage({SmfTrack().End()}, 96);
  ASSERT_TRUE(s.BuildFromImage(empty.data(), empty.size()));
  EXPECT_TRUE(s.IsLoaded()) << "loaded, even with no records";
  EXPECT_EQ(s.RecordCount(), 0u);
  EXPECT_EQ(s.Division(), 96);
  EXPECT_FALSE(s.HasMore());
  s.Clear();
  EXPECT_FALSE(s.IsLoaded());
  EXPECT_EQ(s.Division(), 0);
}

// Files that are damaged or use what a file should not hold.
TEST(MidiSequence, MalformedFilesStayInsideTheImage) {
  std::vector<uint8_t> good = SmfImage({SmfTrack().Ev(0, "90 3C 40").Ev(10, "80 3C 00").End()});
  auto cut = [](std::vector<uint8_t> v, size_t n) { v.resize(n); return v; };
  auto with = [](std::vector<uint8_t> v, size_t at, uint8_t b) { v[at] = b; return v; };
  auto chunkOf = [](const std::string& hex) {
    std::vector<uint8_t> v = SmfImage({});
    v[11] = 1;  // one track
    std::vector<uint8_t> data = SmfHex(hex);
    v.insert(v.end(), {'M', 'T', 'r', 'k'});
    SmfPutBe(v, static_cast<uint32_t>(data.size()), 4);
    v.insert(v.end(), data.begin(), data.end());
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    bool loads;
    std::vector<Rec> records;
  };
  std::vector<Case> cases = {
      {"no bytes", {}, false, {}},
      {"header cut short", cut(good, 13), false, {}},
      {"time-code division", with(with(good, 12, 0xE7), 13, 0x28), false, {}},
      {"only a header", cut(good, 14), true, {}},
      {"chunk cut inside its last event", cut(good, good.size() - 5), true, {{0, Msg("90 3C 40")}}},
      {"chunk header cut", cut(good, 14 + 6), true, {}},
      {"header length past the end", with(good, 4, 0x7F), true, {}},
      {"more tracks announced than present", with(good, 11, 9), true,
       {{0, Msg("90 3C 40")}, {10, Msg("80 3C 00")}}},
      {"SysEx longer than the chunk", chunkOf("00 90 3C 40 00 F0 7F 01 02 F7"), true, {{0, Msg("90 3C 40")}}},
      {"meta cut after its type", chunkOf("00 90 3C 40 00 FF"), true, {{0, Msg("90 3C 40")}}},
      {"delta time running off the end", chunkOf("00 90 3C 40 81 82"), true, {{0, Msg("90 3C 40")}}},
      {"data byte before any status", chunkOf("00 3C 40 00 90 3C 40"), true, {}},
      {"F7h event: a length and bytes, no record", chunkOf("00 F7 03 01 02 03 0A 90 3C 40"), true,
       {{10, Msg("90 3C 40")}}},
      {"FEh: no record", chunkOf("00 FE 05 90 3C 40"), true, {{5, Msg("90 3C 40")}}},
  };
  for (uint8_t status : {0xF1, 0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFD}) {
    char hex[64];
    std::snprintf(hex, sizeof hex, "00 90 3C 40 00 %02X 01 02 00 80 3C 00", status);
    cases.push_back({"system status ends the track", chunkOf(hex), true, {{0, Msg("90 3C 40")}}});
  }
  for (const Case& c : cases) {
    // An exact-size copy, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> image(c.image);
    MidiSequence s;
    bool loaded = s.BuildFromImage(image.empty() ? nullptr : image.data(), image.size());
    EXPECT_EQ(loaded, c.loads) << c.what;
    if (loaded) {
      EXPECT_EQ(RecordsOf(s), c.records) << c.what;
    }
  }
}

TEST(MidiSequence, ADamagedTrackStopsAloneWhileTheOthersPlayOn) {
  SmfTrack bad, good;
  bad.Ev(0, "91 30 40").Ev(5, "F4 00 00").Ev(5, "81 30 00");
  good.Ev(0, "90 3C 40").Ev(10, "80 3C 00").End();
  EXPECT_EQ(Build(SmfImage({bad, good})),
            (std::vector<Rec>{{0, Msg("91 30 40")}, {0, Msg("90 3C 40")}, {10, Msg("80 3C 00")}}));
}

// The merge against the plain round-by-round statement of it, on random
// tracks crowded with events at equal ticks: each round finds the smallest
// countdown d among the tracks left, owes d ticks to the next record, and
// lets every track whose countdown is d take one event, in track order.
TEST(MidiSequence, MergeAgreesWithTheRoundByRoundReference) {
  struct Ev {
    uint32_t delta;
    uint32_t message;  // 0: a text event, no record
  };
  uint32_t seed = 7;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int file = 0; file < 200; ++file) {
    std::vector<std::vector<Ev>> tracks(1 + next(6));
    std::vector<SmfTrack> smf(tracks.size());
    for (size_t k = 0; k < tracks.size(); ++k) {
      int n = static_cast<int>(next(30));
      for (int i = 0; i < n; ++i) {
        uint32_t delta = next(3) ? 0 : next(5) ? next(4) : next(100000);
        if (next(6) == 0) {
          tracks[k].push_back({delta, 0});
          smf[k].Text(delta, "t");
        } else {
          uint32_t m = (0x90 | static_cast<uint32_t>(k)) | (next(128) << 8) | (next(128) << 16);
          tracks[k].push_back({delta, m});
          char hex[16];
          std::snprintf(hex, sizeof hex, "%02X %02X %02X", m & 0xFF, (m >> 8) & 0xFF, m >> 16);
          smf[k].Ev(delta, hex);
        }
      }
      uint32_t endDelta = next(50);
      smf[k].End(endDelta);
      tracks[k].push_back({endDelta, 0});
    }
    std::vector<Rec> expected;
    std::vector<size_t> at(tracks.size(), 0);
    std::vector<uint32_t> countdown(tracks.size());
    for (size_t k = 0; k < tracks.size(); ++k) countdown[k] = tracks[k][0].delta;
    uint32_t owed = 0;
    for (;;) {
      bool any = false;
      uint32_t d = 0;
      for (size_t k = 0; k < tracks.size(); ++k)
        if (at[k] < tracks[k].size() && (!any || countdown[k] < d)) d = countdown[k], any = true;
      if (!any) break;
      owed += d;
      for (size_t k = 0; k < tracks.size(); ++k) {
        if (at[k] >= tracks[k].size()) continue;
        if (countdown[k] == d) {
          if (tracks[k][at[k]].message) {
            expected.push_back({owed, tracks[k][at[k]].message});
            owed = 0;
          }
          ++at[k];
          if (at[k] < tracks[k].size()) countdown[k] += tracks[k][at[k]].delta;
        }
        countdown[k] -= d;
      }
    }
    EXPECT_EQ(Build(SmfImage(smf)), expected) << "file " << file;
  }
}

}  // namespace
