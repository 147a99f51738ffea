#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/settings_dialog_ids.h"

namespace {

// A settings key held in memory, recording the order of writes.
class MemoryStore : public SettingsStore {
 public:
  std::map<std::string, StoredValue> values;
  std::vector<std::string> queried;
  std::vector<std::pair<std::string, uint32_t>> written;

  void PutDword(const std::string& name, uint32_t v) { Put(name, kRegDword, v, 4); }
  void Put(const std::string& name, uint32_t type, uint32_t v, uint32_t size) {
    StoredValue s;
    s.found = true;
    s.type = type;
    s.size = size;
    for (int i = 0; i < 4; ++i) s.bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    values[name] = s;
  }
  StoredValue Query(const char* name) override {
    queried.push_back(name);
    auto it = values.find(name);
    return it == values.end() ? StoredValue{} : it->second;
  }
  void SetDword(const char* name, uint32_t value) override {
    written.emplace_back(name, value);
    PutDword(name, value);
  }
};

TEST(Settings, DefaultsWhenNothingIsStored) {
  MemoryStore store;
  Settings s;
  ReadSettingsFrom(store, &s);
  EXPECT_EQ(s.Obj, 31);
  EXPECT_EQ(s.Direct, 0);
  EXPECT_EQ(s.Bgm, 1);
  EXPECT_EQ(s.Size, 1);
  EXPECT_EQ(store.queried, (std::vector<std::string>{"Obj", "Direct", "Bgm", "Size"}));
}

TEST(Settings, ReadsStoredDwords) {
  MemoryStore store;
  store.PutDword("Obj", 50);
  store.PutDword("Direct", 1);
  store.PutDword("Bgm", 0);
  store.PutDword("Size", 7);  // kept as is: full screen then leaves 640x480
  Settings s;
  ReadSettingsFrom(store, &s);
  EXPECT_EQ(s.Obj, 50);
  EXPECT_EQ(s.Direct, 1);
  EXPECT_EQ(s.Bgm, 0);
  EXPECT_EQ(s.Size, 7);
}

TEST(Settings, ValuesOfTheWrongFormKeepWhatWasThere) {
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t size;
  };
  const std::vector<Case> cases = {
      {"a string", 1, 4}, {"binary", 3, 4}, {"big-endian dword", 5, 4},
      {"two bytes", kRegDword, 2}, {"no bytes", kRegDword, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStore store;
    store.Put("Direct", c.type, 1, c.size);
    store.Put("Size", c.type, 3, c.size);
    Settings s;
    s.Size = 2;  // what an earlier read left
    ReadSettingsFrom(store, &s);
    EXPECT_EQ(s.Direct, 0);
    EXPECT_EQ(s.Size, 2);
  }
}

TEST(Settings, ItemCountIsBoundedInMemoryOnly) {
  struct Case {
    uint32_t stored;
    int32_t used;
  };
  const std::vector<Case> cases = {
      {0, 0}, {10, 10}, {100, 100}, {101, 100}, {0x7FFFFFFF, 100},
      {0xFFFFFFFF, 0}, {0x80000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    MemoryStore store;
    store.PutDword("Obj", c.stored);
    Settings s;
    ReadSettingsFrom(store, &s);
    EXPECT_EQ(s.Obj, c.used);
    EXPECT_TRUE(store.written.empty());
  }
}

TEST(Settings, WritesAllFourInOrder) {
  MemoryStore store;
  Settings s;
  s.Obj = 50;
  s.Direct = 1;
  s.Bgm = 0;
  s.Size = 3;
  WriteSettingsTo(store, s);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Obj", 50}, {"Direct", 1}, {"Bgm", 0}, {"Size", 3}};
  EXPECT_EQ(store.written, expected);
  Settings back;
  ReadSettingsFrom(store, &back);
  EXPECT_EQ(back.Obj, 50);
  EXPECT_EQ(back.Size, 3);
}

TEST(Settings, DialogAcceptsTenToFifty) {
  for (uint32_t v : {10u, 11u, 31u, 50u}) EXPECT_TRUE(ObjAcceptedByDialog(v)) << v;
  for (uint32_t v : {0u, 9u, 51u, 100u, 0xFFFFFFFFu}) EXPECT_FALSE(ObjAcceptedByDialog(v)) << v;
}

TEST(Settings, SizeSelectsOneRadioButtonOrNone) {
  EXPECT_EQ(SizeRadioButton(1), IDC_SIZE_640);
  EXPECT_EQ(SizeRadioButton(2), IDC_SIZE_800);
  EXPECT_EQ(SizeRadioButton(3), IDC_SIZE_1024);
  // 0 would otherwise name the BGM check box, one below the radio buttons.
  for (int32_t v : {0, 4, -1, 1000}) EXPECT_EQ(SizeRadioButton(v), 0) << v;
}

}  // namespace
