#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct Parsed {
  int count;
  std::vector<std::string> args;  // slots 1..4
  RunMode mode;
};

Parsed Parse(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  CommandLine line;
  ParseCommandLine(buffer.data(), &line);
  Parsed p{line.count, {}, ChooseRunMode(line)};
  EXPECT_STREQ(line.args[0], "Miposv3.scr");
  for (int i = 1; i < kArgSlots; ++i) p.args.push_back(line.args[i]);
  return p;
}

TEST(CommandLine, SplitsAndChoosesTheMode) {
  struct Case {
    const char* text;
    int count;
    std::vector<std::string> args;
    RunMode mode;
  };
  const std::vector<Case> cases = {
      {"", 1, {"", "", "", ""}, RunMode::Settings},
      {"c", 2, {"c", "", "", ""}, RunMode::Settings},
      {"/c", 2, {"/c", "", "", ""}, RunMode::Settings},
      {"-C", 2, {"-C", "", "", ""}, RunMode::Settings},
      {"/c:1234", 2, {"/c:1234", "", "", ""}, RunMode::Settings},
      {"/p 1234", 3, {"/p", "1234", "", ""}, RunMode::Preview},
      {"p 1234", 3, {"p", "1234", "", ""}, RunMode::Preview},
      {"/l 1234", 3, {"/l", "1234", "", ""}, RunMode::Preview},
      {"-L 99", 3, {"-L", "99", "", ""}, RunMode::Preview},
      {"/s", 2, {"/s", "", "", ""}, RunMode::Saver},
      {"-S", 2, {"-S", "", "", ""}, RunMode::Saver},
      {"/s:123", 2, {"/s:123", "", "", ""}, RunMode::Saver},
      {"s", 2, {"s", "", "", ""}, RunMode::Saver},
      {"sx", 2, {"sx", "", "", ""}, RunMode::None},
      {"/sx", 2, {"/sx", "", "", ""}, RunMode::None},
      {"a", 2, {"a", "", "", ""}, RunMode::Password},
      {"/A", 2, {"/A", "", "", ""}, RunMode::Password},
      {"x", 2, {"x", "", "", ""}, RunMode::None},
      {"/", 2, {"/", "", "", ""}, RunMode::None},
      {"--s", 2, {"--s", "", "", ""}, RunMode::None},
      {"/s  x", 4, {"/s", "", "x", ""}, RunMode::Saver},
      {"/s ", 3, {"/s", "", "", ""}, RunMode::Saver},
      {" /s", 3, {"", "/s", "", ""}, RunMode::None},
      {"/s a b c d e", 5, {"/s", "a", "b", "c"}, RunMode::Saver},
      {"/c 1 2 3 4 5 6 7", 5, {"/c", "1", "2", "3"}, RunMode::Settings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command line \"") + c.text + "\"");
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.args, c.args);
    EXPECT_EQ(p.mode, c.mode);
  }
}

TEST(CommandLine, NullTextHasNoArgument) {
  CommandLine line;
  ParseCommandLine(nullptr, &line);
  EXPECT_EQ(line.count, 1);
  EXPECT_EQ(ChooseRunMode(line), RunMode::Settings);
}

TEST(CommandLine, SwitchTestLeavesTheArgumentAlone) {
  char arg[] = "/S:77";
  EXPECT_TRUE(SwitchIs(arg, 's'));
  EXPECT_TRUE(SwitchIs(arg, 'S'));
  EXPECT_FALSE(SwitchIs(arg, 'c'));
  EXPECT_STREQ(arg, "/S:77");
  EXPECT_FALSE(SwitchIs("", 's'));
  EXPECT_FALSE(SwitchIs(nullptr, 's'));
}

TEST(CommandLine, ReadsThePreviewHandleAsSignedDecimal) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const std::vector<Case> cases = {
      {"1234", 1234},       {"  42", 42},          {"+7", 7},
      {"-15", -15},         {"12ab", 12},          {"", 0},
      {"abc", 0},           {"-", 0},              {"0x10", 0},
      {"99999999999999999999999", INT64_MAX},      {"-99999999999999999999", -INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadHandleArgument(c.text), c.value);
  }
}

}  // namespace
