// The music compiler: what a score turns into, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <string>

#include "score.h"
#include "smf_writer.h"

namespace {

const char* kHead =
    "tempo 120\nleadin 1\n"
    "part lead channel 0 program 73 bank 0 0 volume 100 pan 64 velocity 90 length 50\n"
    "part low channel 2 program 58 bank 0 0 volume 90 pan 80 velocity 80 length 100\n";

std::string Score(const std::string& body) { return std::string(kHead) + body; }

TEST(Midic, LaysOutNotesAfterTheLeadInAndEndsOneLeadInBeforeTheBarLine) {
  CompiledScore s;
  std::string error;
  ASSERT_TRUE(CompileScore(Score("section A  # f#4 is a sharp, not a comment\n"
                                 "lead: | c4:q f#4:e g4:e r:h |\n"
                                 "low:  | c3+g3:h. r:q |\n"
                                 "end\nform A A\n"),
                           &s, &error))
      << error;
  EXPECT_EQ(s.tempo, 500000u);
  ASSERT_EQ(s.tracks.size(), 2u);
  // lead: c4 at 960 for half its length, f#4 (66) at 1920, g4 at 2400
  const auto& lead = s.tracks[0];
  ASSERT_GE(lead.size(), 6u);
  EXPECT_EQ(lead[0].tick, 960u);
  EXPECT_EQ(lead[0].bytes, (std::vector<uint8_t>{0x90, 60, 90}));
  EXPECT_EQ(lead[1].tick, 960u + 480u);
  EXPECT_EQ(lead[1].bytes, (std::vector<uint8_t>{0x80, 60, 64}));
  EXPECT_EQ(lead[2].bytes[1], 66);
  EXPECT_EQ(lead[2].tick, 1920u);
  // two bars after a one-beat lead-in: the loop point is 2 bars = 7680
  EXPECT_EQ(s.loopEnd, 7680u);
  // the low part's chord sounds its full dotted half: both keys end at
  // 960 + 2880 in each bar, and the second bar's ends at the loop point
  const auto& low = s.tracks[1];
  EXPECT_EQ(low.back().tick, 960u + 3840u + 2880u);
  EXPECT_EQ(low.back().bytes[0], 0x82) << "note-off on channel 2";
}

TEST(Midic, MarksTheLoopPointWhenNoNoteEndsThere) {
  CompiledScore s;
  std::string error;
  ASSERT_TRUE(CompileScore(Score("section A\nlead: | c4:h r:h |\nlow: | c3:q r:q r:h |\nend\nform A\n"), &s,
                           &error))
      << error;
  EXPECT_EQ(s.loopEnd, 3840u);
  const ScoreEvent& last = s.tracks.back().back();
  EXPECT_EQ(last.tick, 3840u);
  EXPECT_EQ(last.bytes, (std::vector<uint8_t>{0xB2, 7, 90})) << "a restatement of the volume";
}

TEST(Midic, NamedChordsSoundTheirNotesTogether) {
  CompiledScore s;
  std::string error;
  ASSERT_TRUE(CompileScore(Score("chord Gm g3+bb3+d4\nsection A\nlead: | Gm:h r:h |\nlow: | r:w |\nend\nform A\n"),
                           &s, &error))
      << error;
  std::vector<int> on;
  for (const ScoreEvent& e : s.tracks[0])
    if (e.bytes[0] == 0x90) {
      EXPECT_EQ(e.tick, 960u);
      on.push_back(e.bytes[1]);
    }
  EXPECT_EQ(on, (std::vector<int>{55, 58, 62}));
}

TEST(Midic, RefusesFaultyScores) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {"section A\nlead: | c4:q |\nlow: | r:w |\nend\nform A\n", "lasts 960 ticks, not 3840"},
      {"section A\nlead: | r:w |\nlow: | c3:w |\nend\nform A\n", "must be silent"},
      {"section A\nlead: | h4:q r:h. |\nlow: | r:w |\nend\nform A\n", "is not a note"},
      {"section A\nlead: | c4:x r:h. |\nlow: | r:w |\nend\nform A\n", "length must be"},
      {"section A\nlead: | c4:q r:h. |\nend\nform A\n", "has no low"},
      {"section A\nlead: | r:w |\nlow: | r:w |\nend\nform B\n", "unknown section"},
      {"section A\nbass: | r:w |\nend\nform A\n", "no part called"},
      {"section A\nlead: | r:w |\nlow: | r:w |\n", "has no 'end'"},
      {"section A\nlead: | G:h r:h |\nlow: | r:w |\nend\nform A\n", "no chord called 'G'"},
  };
  for (const Case& c : cases) {
    CompiledScore s;
    std::string error;
    EXPECT_FALSE(CompileScore(Score(c.body), &s, &error)) << c.body;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Midic, WritesFormatOneWithAConductorAndSetupAtTickZero) {
  CompiledScore s;
  std::string error;
  ASSERT_TRUE(CompileScore(Score("title T\ntext C\nsection A\nlead: | c4:h r:h |\nlow: | c3:h r:h |\nend\nform A\n"),
                           &s, &error))
      << error;
  const std::vector<uint8_t> smf = WriteSmf(s);
  ASSERT_GT(smf.size(), 14u);
  EXPECT_EQ(std::string(smf.begin(), smf.begin() + 4), "MThd");
  EXPECT_EQ(smf[9], 1) << "format 1";
  EXPECT_EQ(smf[11], 3) << "conductor + two parts";
  EXPECT_EQ(smf[12] << 8 | smf[13], 960);
  // the first part track starts with its name, then bank 0/32, program,
  // volume, pan, all at delta 0
  const std::string bytes(smf.begin(), smf.end());
  const size_t second = bytes.find("MTrk", 14 + 8);
  ASSERT_NE(second, std::string::npos);
  const std::vector<uint8_t> setup = {0x00, 0xB0, 0,  0, 0x00, 0xB0, 32, 0,   0x00, 0xC0, 73,
                                      0x00, 0xB0, 7, 100, 0x00, 0xB0, 10, 64};
  const size_t named = second + 8 + 4 + 4;  // delta, FF 03 len "lead"
  ASSERT_LT(named + setup.size(), smf.size());
  EXPECT_EQ(std::vector<uint8_t>(smf.begin() + named, smf.begin() + named + setup.size()), setup);
}

}  // namespace
