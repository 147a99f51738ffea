// The shipped music, as the build made it from its score: what the loader
// makes of it matches the score, and its notes match python3-mido's. The
// native tree builds the song into its assets folder (saver/resources).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/midi_sequence.h"
#include "music_test_util.h"

namespace {

std::string SourceDir() {
  const char* s = std::getenv("MIPO_SOURCE_DIR");
  return s ? s : "";
}

// What the score says: the notes it plays (each pitch of a chord counted),
// its lead-in in quarter notes and its division.
struct ScoreFacts {
  long notes = 0;
  long leadin = 0;
  long division = 960;
};

ScoreFacts ReadScore(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, long> notesIn;  // per section
  std::map<std::string, long> chordSize;  // named chords
  std::string line, section;
  ScoreFacts facts;
  std::vector<std::string> form;
  auto pitches = [](const std::string& notes) {
    return 1 + static_cast<long>(std::count(notes.begin(), notes.end(), '+'));
  };
  while (std::getline(in, line)) {
    size_t hash = line.find(" #");
    if (hash != std::string::npos) line.erase(hash);
    if (!line.empty() && line[0] == '#') continue;
    std::replace(line.begin(), line.end(), '|', ' ');
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "leadin") {
      words >> facts.leadin;
    } else if (first == "division") {
      words >> facts.division;
    } else if (first == "chord") {
      std::string name, notes;
      words >> name >> notes;
      chordSize[name] = pitches(notes);
    } else if (first == "section") {
      words >> section;
    } else if (first == "end") {
      section.clear();
    } else if (first == "form") {
      for (std::string s; words >> s;) form.push_back(s);
    } else if (!section.empty()) {
      // Notes are "pitch:length" (a part's name ends with ':'): a rest, a
      // named chord, or pitches joined by '+'.
      std::istringstream tokens(line);
      for (std::string t; tokens >> t;) {
        size_t colon = t.find(':');
        if (colon == std::string::npos || colon + 1 == t.size()) continue;
        std::string what = t.substr(0, colon);
        if (what == "r") continue;
        notesIn[section] += chordSize.count(what) ? chordSize[what] : pitches(what);
      }
    }
  }
  for (const std::string& s : form) facts.notes += notesIn[s];
  return facts;
}

#define REQUIRE_SHIPPED_SONG(song)                      \
  std::vector<uint8_t> song = ReadBytes(ShippedSong()); \
  ASSERT_FALSE(song.empty()) << "no shipped song built at " << ShippedSong()

TEST(ShippedMusic, RecordsAndFirstNoteAsTheScoreSays) {
  REQUIRE_SHIPPED_SONG(song);
  ScoreFacts score = ReadScore(SourceDir() + "/saver/resources/music/bgm.score");
  ASSERT_GT(score.notes, 100);
  MidiSequence s;
  ASSERT_TRUE(s.BuildFromImage(song.data(), song.size()));
  EXPECT_EQ(s.Division(), score.division);
  // At tick 0 the 17 set-up records (bank select 0 and 32, program, volume
  // and pan on three channels, and the tempo pair); then a note-on and a
  // note-off for every note; and one volume restatement that marks the
  // loop's end, since the score rests there.
  EXPECT_EQ(s.RecordCount(), 17 + 2 * score.notes + 1);
  uint32_t tick = 0, setUp = 0;
  bool found = false;
  for (uint32_t i = 0; i < s.RecordCount() && !found; ++i) {
    tick += s.Records()[i].time;
    if (tick == 0) ++setUp;
    found = (s.Records()[i].message & 0xF0) == 0x90;
  }
  EXPECT_EQ(setUp, 17u);
  EXPECT_EQ(tick, static_cast<uint32_t>(score.leadin * score.division)) << "the first note after the lead-in";
  EXPECT_EQ(s.SysExCount(), 0u);
}

TEST(ShippedMusic, NotesAgreeWithMido) {
  REQUIRE_SHIPPED_SONG(song);
  MidiSequence s;
  ASSERT_TRUE(s.BuildFromImage(song.data(), song.size()));
  std::vector<std::array<uint32_t, 5>> ours, theirs;
  uint32_t tick = 0;
  for (uint32_t i = 0; i < s.RecordCount(); ++i) {
    tick += s.Records()[i].time;
    uint32_t m = s.Records()[i].message, status = m & 0xFF;
    if (status >= 0x80 && status <= 0x9F)
      ours.push_back({status & 0x0F, tick, status & 0xF0, (m >> 8) & 0xFF, (m >> 16) & 0xFF});
  }
  std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/native/music/mido_notes.py' '" +
                    ShippedSong() + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  uint32_t file, ch, t, kind, note, vel;
  while (std::fscanf(p, "%u %u %u %u %u %u", &file, &ch, &t, &kind, &note, &vel) == 6)
    theirs.push_back({ch, t, kind, note, vel});
  ASSERT_EQ(pclose(p), 0);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_GT(ours.size(), 200u);
  EXPECT_EQ(ours, theirs);
}

}  // namespace
