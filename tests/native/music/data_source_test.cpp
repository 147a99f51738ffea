#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/data_source.h"
#include "music/dxmp.h"
#include "music/music_resource_posix.h"
#include "music_test_util.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Opens `name` with the resource type "MIDI" and reads the whole item.
struct Opened {
  bool ok;
  DataSource::Kind kind;
  std::vector<uint8_t> bytes;
};
Opened OpenAndRead(const char* name) {
  DataSource source;
  source.SetResourceType("MIDI");
  Opened o{source.Open(name), source.kind(), {}};
  if (o.ok) {
    o.bytes.resize(source.Size());
    EXPECT_EQ(source.Read(o.bytes.data(), static_cast<uint32_t>(o.bytes.size())), o.bytes.size());
  }
  return o;
}

class DataSourceOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    MusicRegisterResource("BGM", "MIDI", resource_.data(), static_cast<uint32_t>(resource_.size()));
  }
  void TearDown() override { MusicRegisterResource("BGM", "MIDI", nullptr, 0); }
  TempFolder folder_;
  std::vector<uint8_t> resource_ = Bytes("the resource");
};

TEST_F(DataSourceOrder, TheWaysAreTriedInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    DataSource::Kind kind;
    std::string content;
  };
  std::vector<uint8_t> packedFile = DxmpPack(Bytes("packed file"), "BGM.mid");
  std::vector<Case> cases = {
      {"nothing in the folder: the resource", {}, DataSource::kResource, "the resource"},
      {"a plain file BGM, even beside a package BGM.dpa",
       {{"BGM", Bytes("plain file")}, {"BGM.dpa", packedFile}}, DataSource::kFile, "plain file"},
      {"a package BGM.dpa", {{"BGM.dpa", packedFile}}, DataSource::kPackage, "packed file"},
      {"a BGM.dpa that is not a package falls through to the resource",
       {{"BGM.dpa", Bytes("MThd, but not a package")}}, DataSource::kResource, "the resource"},
      {"a file BGM that is itself a package", {{"BGM", packedFile}}, DataSource::kPackage,
       "packed file"},
      {"a damaged package BGM.dpa falls through to the resource",
       {{"BGM.dpa", std::vector<uint8_t>(packedFile.begin(), packedFile.end() - 1)}},
       DataSource::kResource, "the resource"},
      {"a file too short for a package header", {{"BGM", Bytes("DXMP")}}, DataSource::kFile, "DXMP"},
  };
  for (const Case& c : cases) {
    std::remove("BGM");
    std::remove("BGM.dpa");
    for (const auto& f : c.files) WriteFile(f.first, f.second);
    Opened o = OpenAndRead("BGM");
    ASSERT_TRUE(o.ok) << c.what;
    EXPECT_EQ(o.kind, c.kind) << c.what;
    EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), c.content) << c.what;
  }
}

TEST_F(DataSourceOrder, APackageResourceIsDecodedFromMemory) {
  std::vector<uint8_t> package = DxmpPack(Bytes("abcabcabcabc packed resource"), "x.mid");
  MusicRegisterResource("PKG", "MIDI", package.data(), static_cast<uint32_t>(package.size()));
  Opened o = OpenAndRead("PKG");
  MusicRegisterResource("PKG", "MIDI", nullptr, 0);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.kind, DataSource::kPackage);
  EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), "abcabcabcabc packed resource");
}

TEST_F(DataSourceOrder, FailuresAndTheClosedState) {
  DataSource source;
  EXPECT_FALSE(source.Open(nullptr));
  EXPECT_EQ(source.Size(), 0u);
  uint8_t b;
  EXPECT_EQ(source.Read(&b, 1), 0u);
  EXPECT_FALSE(source.Open("BGM")) << "no resource type set: no resource way";
  source.SetResourceType("MIDI");
  EXPECT_FALSE(source.Open("NOSUCH"));
  EXPECT_EQ(source.kind(), DataSource::kNone);
  source.SetResourceType("OTHER");
  EXPECT_FALSE(source.Open("BGM")) << "the type must match";
  source.SetResourceType("MIDI");
  ASSERT_TRUE(source.Open("BGM"));
  // Reads advance and stop at the end.
  uint8_t part[8];
  EXPECT_EQ(source.Read(part, 4), 4u);
  EXPECT_EQ(source.Read(part, 8), 8u);
  EXPECT_EQ(source.Read(part, 8), 0u);
}

TEST(DataSource, AlternativeNames) {
  struct Case {
    const char* name;
    const char* alternative;
  } cases[] = {
      {"music.mid", "music.dpa"},
      {"BGM", "BGM.dpa"},
      {"a.b.mid", "a.b.dpa"},
      {"songs.v2/BGM", "songs.dpa"},  // everything from the last '.' goes
      {".mid", ".dpa"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataSource::AlternativeName(c.name), c.alternative) << c.name;
}

TEST(DataSource, TheAlternativeNameOfAPathIsOpened) {
  TempFolder folder;
  WriteFile("music.dpa", DxmpPack(Bytes("found by its other name"), "music.mid"));
  Opened o = OpenAndRead("music.mid");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), "found by its other name");
}

// A package file from its parts, for headers the writer would never make.
std::vector<uint8_t> PackageFile(uint32_t infoLength, uint32_t nameLength, const std::vector<uint8_t>& flags,
                                 const std::vector<uint8_t>& tokens, uint32_t unpacked) {
  std::vector<uint8_t> v = {'D', 'X', 'M', 'P', 0, 0, 0, 0};
  auto u32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  u32(100);
  u32(infoLength);
  u32(1);
  u32(nameLength);
  u32(static_cast<uint32_t>(flags.size()));
  u32(static_cast<uint32_t>(tokens.size()));
  u32(unpacked);
  for (uint32_t i = 20; i < infoLength; ++i) v.push_back(0xEE);
  for (uint32_t i = 0; i < nameLength; ++i) v.push_back(i + 1 < nameLength ? 'n' : 0);
  v.insert(v.end(), flags.begin(), flags.end());
  v.insert(v.end(), tokens.begin(), tokens.end());
  return v;
}

TEST(Dxmp, AReferenceMayOverlapTheBytesItProduces) {
  const uint8_t flags[] = {0x07};  // three literals, then a reference
  const uint8_t tokens[] = {0x61, 0x62, 0x63, 0x03, 0x00};  // distance 3, length 6
  uint8_t out[9];
  ASSERT_TRUE(DxmpDecode(flags, 1, tokens, 5, out, 9));
  EXPECT_EQ(std::string(out, out + 9), "abcabcabc");
}

TEST(Dxmp, LongerInfoRecordsAndNamesAreSkipped) {
  TempFolder folder;
  WriteFile("BGM", PackageFile(28, 9, {0x07}, {0x61, 0x62, 0x63, 0x03, 0x00}, 9));
  Opened o = OpenAndRead("BGM");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.kind, DataSource::kPackage);
  EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), "abcabcabc");
}

TEST(Dxmp, DamagedPackagesAreRejected) {
  struct Case {
    const char* what;
    std::vector<uint8_t> flags, tokens;
    uint32_t unpacked;
  } cases[] = {
      {"reference before the start of the output", {0x03}, {0x61, 0x62, 0x03, 0x00}, 8},
      {"reference past the unpacked length", {0x07}, {0x61, 0x62, 0x63, 0x03, 0x00}, 8},
      {"token area ends inside a reference", {0x07}, {0x61, 0x62, 0x63, 0x03}, 9},
      {"flags run out", {0xFF}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
      {"tokens end before the unpacked length", {0x07}, {0x61, 0x62, 0x63}, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> flags(c.flags), tokens(c.tokens), out(c.unpacked);
    EXPECT_FALSE(DxmpDecode(flags.data(), static_cast<uint32_t>(flags.size()), tokens.data(),
                            static_cast<uint32_t>(tokens.size()), out.data(), c.unpacked))
        << c.what;
  }
  // Headers the reader must not trust: the file is then taken as a plain file.
  TempFolder folder;
  struct HeaderCase {
    const char* what;
    std::vector<uint8_t> file;
  } headers[] = {
      {"info length below 20", PackageFile(16, 1, {0x07}, {0x61, 0x62, 0x63}, 3)},
      {"areas past the end of the file", PackageFile(20, 1, {0x07}, {0x61, 0x62, 0x63}, 3)},
      {"an unpacked length the tokens cannot make", PackageFile(20, 1, {0x07}, {0x61, 0x62, 0x63}, 0xFFFFFFF0u)},
      {"a name longer than the file", PackageFile(20, 1, {0x07}, {0x61, 0x62, 0x63}, 3)},
  };
  headers[1].file.pop_back();
  headers[3].file[20] = 0xFF;  // the name length's low byte
  headers[3].file[23] = 0x7F;
  for (const HeaderCase& c : headers) {
    WriteFile("BGM", c.file);
    Opened o = OpenAndRead("BGM");
    ASSERT_TRUE(o.ok) << c.what;
    EXPECT_EQ(o.kind, DataSource::kFile) << c.what;
    EXPECT_EQ(o.bytes, c.file) << c.what;
  }
}

TEST(Dxmp, PackingRoundTrips) {
  std::vector<std::vector<uint8_t>> inputs = {{}, Bytes("a"), Bytes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")};
  std::vector<uint8_t> mixed;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    mixed.push_back(static_cast<uint8_t>(i % 700 < 300 ? (x >> 16) : "MThdMTrk"[i % 8]));
  }
  inputs.push_back(mixed);
  for (const auto& in : inputs) {
    std::vector<uint8_t> package = DxmpPack(in, "in.mid");
    PackageInfo info = DxmpReadInfo(package.data() + kDxmpHeaderSize);
    const uint8_t* flags = package.data() + kDxmpHeaderSize + kDxmpInfoSize + info.nameLength;
    std::vector<uint8_t> out(info.unpackedLength);
    ASSERT_TRUE(DxmpDecode(flags, info.flagLength, flags + info.flagLength, info.tokenLength,
                           out.data(), info.unpackedLength));
    EXPECT_EQ(out, in);
    if (in.size() > 100) {
      EXPECT_LT(package.size(), in.size()) << "repeats are packed";
    }
  }
}

}  // namespace
