// The hack against what can go wrong around it: its window going away at
// any moment, a visual with alpha, an audio file that cannot be written,
// and a window too large for the memory.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "hack_harness.h"
#include "x_client.h"

namespace hack {
namespace {

std::string IdText(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

class HackFault : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first";
    ASSERT_TRUE(x_.Ready());
    ASSERT_TRUE(client_.Ok());
  }
  Xvfb x_{"800x600x24"};
  XClient client_{x_.Name()};
};

// A window gone is the end of the hack's work, whenever it goes: before the
// hack listens for its end (then only the errors of drawing into it tell),
// or while it draws.
TEST_F(HackFault, WindowGoneEndsTheHackWithZero) {
  for (const bool beforeItListens : {true, false}) {
    SCOPED_TRACE(beforeItListens ? "gone before the hack listens" : "gone while it draws");
    const unsigned long w = client_.CreateWindow(800, 600);
    std::vector<std::string> env;
    if (beforeItListens) {
      // The shim is no sanitized library: the sanitizer's runtime may come
      // after it.
      env = {"LD_PRELOAD=" MIPO_GONE_WINDOW_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0"};
    }
    auto hack = StartHack(x_, {"-window-id", IdText(w), "-no-music"}, env);
    if (!beforeItListens) {
      ASSERT_TRUE(WaitFor(30000, [&] {
        return !hack->Running() || PatternShown(client_.Screenshot(), kPatLeftCorner, 0, 0) > 0.99;
      }));
      ASSERT_TRUE(hack->Running()) << hack->Stderr();
      client_.Destroy(w);
    }
    ASSERT_TRUE(hack->Wait(10000)) << "the hack goes on drawing into nothing";
    EXPECT_EQ(hack->Status(), 0);
    EXPECT_EQ(hack->Stderr(), "");
  }
}

// A compositor shows a 32-bit window's top byte as its opacity.
TEST_F(HackFault, ArgbWindowShowsOpaquePixels) {
  const unsigned long w = client_.CreateArgbWindow(640, 480);
  ASSERT_NE(w, 0u) << "no 32-bit visual";
  const std::string dump = x_.Dir() + "/argb.ppm";
  auto hack = StartHack(x_, {"-window-id", IdText(w), "-no-music", "-dump-frame", "20", dump});
  struct stat st {};
  ASSERT_TRUE(WaitFor(30000, [&] {
    return (stat(dump.c_str(), &st) == 0 && st.st_size >= 640 * 480 * 3) || !hack->Running();
  }));
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  const std::vector<uint32_t> values = client_.PixelValues(w, 640, 480);
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
  ASSERT_EQ(values.size(), 640u * 480u);
  size_t transparent = 0, coloured = 0;
  for (uint32_t v : values) {
    transparent += (v >> 24) != 0xFF;
    coloured += (v & 0xFFFFFF) != 0;
  }
  EXPECT_EQ(transparent, 0u);
  EXPECT_GT(coloured, 10000u);  // the corners are there
}

uint32_t U32(const std::string& b, size_t o) {
  return static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8 |
         static_cast<uint8_t>(b[o + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[o + 3])) << 24;
}

// The music cannot be written: the device is full from the start, or the
// file stops growing part of the way in (a file-size limit stands for a full
// disk). The hack says so once and goes on without music; the file keeps
// what was written as a valid WAV.
TEST_F(HackFault, AudioFileThatCannotBeWrittenIsSaidOnceAndTheSaverGoesOnSilent) {
  const std::string wav = x_.Dir() + "/limited.wav";
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> prefix;
    const char* reason;
  } cases[] = {
      {"full device", "/dev/full", {}, "No space left on device"},
      {"file size limit", wav, {"/usr/bin/prlimit", "--fsize=100000", "--"}, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-root", "-audio-file", c.file};
    std::unique_ptr<Child> hack;
    if (c.prefix.empty()) {
      hack = StartHack(x_, args);
    } else {
      args.insert(args.begin(), HackPath());
      args.insert(args.begin(), c.prefix.begin(), c.prefix.end());
      hack = std::make_unique<Child>(args, Environment(x_.Name()), x_.Dir() + "/limited.out",
                                     x_.Dir() + "/limited.err");
    }
    const std::string said = "mipo-saver: cannot write \"" + c.file + "\": " + c.reason +
                             "; playing no music\n";
    ASSERT_TRUE(WaitFor(30000, [&] { return hack->Stderr() == said || !hack->Running(); }))
        << hack->Stderr();
    ASSERT_TRUE(hack->Running()) << hack->Stderr();
    EXPECT_EQ(hack->Stderr(), said);
    hack->Signal(SIGTERM);
    ASSERT_TRUE(hack->Wait(5000));
    EXPECT_EQ(hack->Status(), 0);
    EXPECT_EQ(hack->Stderr(), said);  // once
  }
  const std::string bytes = ReadFile(wav);
  ASSERT_GT(bytes.size(), 44u + 4 * 1000);
  EXPECT_LE(bytes.size(), 100000u);
  EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(U32(bytes, 40), bytes.size() - 44);
  EXPECT_EQ((bytes.size() - 44) % 4, 0u);
}

// A 32767 x 32767 window wants gigabytes of picture. Under a limit on its
// memory (the sanitizer's largest allocation in a sanitized build, an
// address-space limit otherwise) the hack says so and ends.
TEST_F(HackFault, WindowTooLargeForTheMemoryIsAOneLineError) {
  const unsigned long w = client_.CreateWindow(32767, 32767);
  std::vector<std::string> args = {HackPath(), "-window-id", IdText(w), "-no-music", "-no-shm"};
  std::vector<std::string> env;
#if defined(__SANITIZE_ADDRESS__)
  const bool sanitized = PackageRoot().empty();
#else
  const bool sanitized = false;
#endif
  if (sanitized)
    env.push_back("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=900");
  else
    args.insert(args.begin(), {"/usr/bin/prlimit", "--as=1500000000", "--"});
  Child hack(args, Environment(x_.Name(), env), x_.Dir() + "/huge.out", x_.Dir() + "/huge.err");
  ASSERT_TRUE(hack.Wait(30000));
  EXPECT_EQ(hack.Status(), 1);
  // The sanitizer's own warning about the refused allocation aside.
  std::istringstream lines(hack.Stderr());
  std::string said, line;
  while (std::getline(lines, line))
    if (line.rfind("==", 0) != 0) said += line + "\n";
  EXPECT_EQ(said, "mipo-saver: not enough memory for a 32767x32767 picture\n");
}

}  // namespace
}  // namespace hack
