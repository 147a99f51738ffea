// The hack on a private Xvfb, looked at as a person would: the screen's
// pixels.
#include <cstdio>
#include <cstdlib>

#include "hack_harness.h"
#include "scene/display_layout.h"
#include "x_client.h"

namespace hack {
namespace {

char Hex[32];
const char* IdText(unsigned long id) {
  std::snprintf(Hex, sizeof Hex, "0x%lx", id);
  return Hex;
}

// Pixels that differ between two pictures of the same size.
size_t Differences(const Rgb& a, const Rgb& b) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.bytes.size(); i += 3)
    n += a.bytes[i] != b.bytes[i] || a.bytes[i + 1] != b.bytes[i + 1] || a.bytes[i + 2] != b.bytes[i + 2];
  return n;
}

// The two corner decorations of a scene width w, on screen in their colours
// (flake 99 may lie in front of a few of their pixels).
void ExpectCorners(const Rgb& shot, int w) {
  EXPECT_GT(PatternShown(shot, kPatLeftCorner, 0, 0), 0.99);
  EXPECT_GT(PatternShown(shot, kPatRightCorner, w - 280, 0), 0.99);
}

class HackScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ShippedArt::Get().Ok()) << "build the assets first";
    ASSERT_TRUE(x_.Ready());
    ASSERT_TRUE(client_.Ok());
  }
  // Waits until the screen shows the corners of a scene `width` wide (or
  // the hack ended), and returns that screen.
  Rgb CornersShown(Child& hack, int width) {
    Rgb shot;
    WaitFor(30000, [&] {
      shot = client_.Screenshot();
      return !hack.Running() || (PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99 &&
                                 PatternShown(shot, kPatRightCorner, width - 280, 0) > 0.99);
    });
    return shot;
  }
  // Runs the hack with args until it has saved frame n of a width x height
  // window, ends it, and returns that picture (empty on a failure).
  Rgb DumpedFrame(std::vector<std::string> args, int n, int width, int height) {
    const std::string dump = x_.Dir() + "/frame.ppm";
    args.insert(args.end(), {"-dump-frame", std::to_string(n), dump});
    auto hack = StartHack(x_, args);
    struct stat st {};
    // Written in one go after frame n; the hack goes on drawing.
    WaitFor(n * 25 + 20000, [&] {
      return (stat(dump.c_str(), &st) == 0 && st.st_size >= width * height * 3) || !hack->Running();
    });
    EXPECT_TRUE(hack->Running()) << hack->Stderr();
    hack->Signal(SIGTERM);
    EXPECT_TRUE(hack->Wait(5000));
    EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
    return hack->Status() == 0 ? ReadPpm(dump) : Rgb{};
  }
  Xvfb x_{"1024x768x24"};
  XClient client_{x_.Name()};
};

TEST_F(HackScreen, WindowIdShowsTheCornersOverBlackAndMoves) {
  const unsigned long w = client_.CreateWindow(1024, 768);
  auto hack = StartHack(x_, {"-window-id", IdText(w), "-no-music"});
  const Rgb first = CornersShown(*hack, 1024);
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  ExpectCorners(first, 1024);
  // Below the left corner, above the cat's ground: only the odd 2 x 2
  // flake drifts there.
  EXPECT_GT(BlackShare(first, 0, 250, 250, 520), 0.995);
  Rgb later;
  EXPECT_TRUE(WaitFor(10000, [&] {
    later = client_.Screenshot();
    return Differences(first, later) > 200u;
  })) << "the picture does not move";
  ExpectCorners(later, 1024);
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(2000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

// The first frame from 40 on (a second in) in which items are falling or
// lying, so that every kind of actor is in the picture compared.
int FrameWithItems(int w, int h, int objects) {
  Scene scene;
  scene.ResetScene(w, h, objects, false);
  for (int f = 1; f <= 2000; ++f) {
    scene.Update(w, h);
    if (f < 40) continue;
    for (int i = 0; i < objects; ++i)
      if (scene.items[i].state == 1) return f + 6;  // a few frames into the shower
  }
  return 40;
}

// Each frame puts only what changed; the window's content after frame n is
// frame n drawn whole.
struct Presentation {
  const char* name;
  std::vector<std::string> options;
  bool withItems;  // a frame of the first shower (about half a minute in), else `frame`
  int frame;
};
void PrintTo(const Presentation& p, std::ostream* os) { *os << p.name; }

class FrameIdentity : public HackScreen, public ::testing::WithParamInterface<Presentation> {};

TEST_P(FrameIdentity, PresentedFrameEqualsTheNativeFrameThroughThePalette) {
  constexpr int kW = 1024, kH = 768, kObjects = 50;
  const int n = GetParam().withItems ? FrameWithItems(kW, kH, kObjects) : GetParam().frame;
  const unsigned long w = client_.CreateWindow(kW, kH);
  std::vector<std::string> args{"-window-id", IdText(w), "-no-music", "-objects", std::to_string(kObjects)};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const Rgb got = DumpedFrame(args, n, kW, kH);
  ASSERT_EQ(got.width, kW);
  ASSERT_EQ(got.height, kH);
  bool items = false;
  const std::vector<uint8_t> want = NativeFrame(kW, kH, kObjects, n, &items);
  EXPECT_TRUE(items || !GetParam().withItems) << "frame " << n << " shows no item";
  std::string first;
  EXPECT_EQ(Mismatches(got, want, kW, kH, 1, &first), 0u) << "frame " << n << ", first difference at " << first;
}

INSTANTIATE_TEST_SUITE_P(Images, FrameIdentity,
                         ::testing::Values(Presentation{"SharedMemory", {}, true, 0},
                                           Presentation{"PlainImage", {"-no-shm"}, false, 80},
                                           // A long run of changed rectangles, frames
                                           // drawn without waiting.
                                           Presentation{"DirtyRunSharedMemory", {"-unpaced"}, false, 2400},
                                           Presentation{"DirtyRunPlainImage", {"-unpaced", "-no-shm"}, false, 2400}),
                         [](const ::testing::TestParamInfo<Presentation>& i) {
                           return std::string(i.param.name);
                         });

// Crisp at any DPI: the scene runs at 1/k of the window, k the screen's
// whole-pixel scale, and every scene pixel shows as a k x k block; what k
// leaves over at the right and bottom is black.
struct Density {
  const char* name;
  const char* resources;  // the screen's resource database, or none
  std::vector<std::string> args;
  int k;
};
void PrintTo(const Density& d, std::ostream* os) { *os << d.name; }

class CrispAtAnyDpi : public HackScreen, public ::testing::WithParamInterface<Density> {};

TEST_P(CrispAtAnyDpi, EverySceneNativePixelIsAKByKBlock) {
  constexpr int kW = 1024, kH = 768, kObjects = 31, kFrame = 60;
  const int k = GetParam().k, w = kW / k, h = kH / k;
  if (GetParam().resources) client_.SetResources(GetParam().resources);
  const unsigned long window = client_.CreateWindow(kW, kH);
  std::vector<std::string> args{"-window-id", IdText(window), "-no-music"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Rgb got = DumpedFrame(args, kFrame, kW, kH);
  ASSERT_EQ(got.width, kW);
  ASSERT_EQ(got.height, kH);
  bool items = false;
  const std::vector<uint8_t> want = NativeFrame(w, h, kObjects, kFrame, &items);
  std::string first;
  EXPECT_EQ(Mismatches(got, want, w, h, k, &first), 0u) << "first difference at " << first;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CrispAtAnyDpi,
    ::testing::Values(Density{"Dpi96", "Xft.dpi:\t96\n", {}, 1},
                      Density{"Dpi192", "Xft.antialias:\t1\nXft.dpi:\t192\n", {}, 2},
                      Density{"Dpi288", "Xft.dpi:\t288\n", {}, 3},
                      // Xvfb's monitor says about 96 dpi of its size.
                      Density{"NoResourceMonitorSize", nullptr, {}, 1},
                      Density{"ScaleOverridesTheDpi", "Xft.dpi:\t288\n", {"-scale", "2"}, 2}),
    [](const ::testing::TestParamInfo<Density>& i) { return std::string(i.param.name); });

// -fps: the frame rate and the CPU load, white on black in the lower left
// corner over the scene, which is otherwise untouched.
TEST_F(HackScreen, FpsShowsTheFrameRateInTheLowerLeftCorner) {
  constexpr int kW = 1024, kH = 768, kFrame = 80;  // two seconds in
  const unsigned long window = client_.CreateWindow(kW, kH);
  const Rgb got = DumpedFrame({"-window-id", IdText(window), "-no-music", "-fps"}, kFrame, kW, kH);
  ASSERT_EQ(got.width, kW);
  bool items = false;
  const std::vector<uint8_t> want = NativeFrame(kW, kH, 31, kFrame, &items);
  std::string first;
  ScreenRect box;
  const size_t changed = Mismatches(got, want, kW, kH, 1, &first, &box);
  EXPECT_GT(changed, 100u) << "no text";
  EXPECT_LE(box.right, 300);
  EXPECT_GE(box.top, kH - 150);
  size_t white = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) white += got.At(x, y)[0] == 255 && got.At(x, y)[1] == 255 && got.At(x, y)[2] == 255;
  EXPECT_GT(white, 50u);
}

// Only changed rectangles go to the server each frame, but what another
// window hid comes back whole once it goes (an expose).
TEST_F(HackScreen, WhatACoveringWindowHidComesBack) {
  const unsigned long w = client_.CreateWindow(1024, 768);
  auto hack = StartHack(x_, {"-window-id", IdText(w), "-no-music"});
  ExpectCorners(CornersShown(*hack, 1024), 1024);
  const unsigned long cover = client_.CreateWindow(250, 520);  // white, over the left corner
  ASSERT_TRUE(WaitFor(10000, [&] { return BlackShare(client_.Screenshot(), 0, 250, 250, 520) < 0.5; }));
  client_.Destroy(cover);
  // Below the left corner only the odd flake drifts: black again, and the
  // corner whole.
  Rgb shot;
  EXPECT_TRUE(WaitFor(10000, [&] {
    shot = client_.Screenshot();
    return BlackShare(shot, 0, 250, 250, 520) > 0.99 && PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99;
  })) << "black share " << BlackShare(shot, 0, 250, 250, 520);
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
}

TEST_F(HackScreen, ResizingTheWindowResizesTheScene) {
  const unsigned long w = client_.CreateWindow(1024, 768);
  auto hack = StartHack(x_, {"-window-id", IdText(w), "-no-music"});
  ExpectCorners(CornersShown(*hack, 1024), 1024);
  client_.Resize(w, 640, 480);
  const Rgb small = CornersShown(*hack, 640);
  ExpectCorners(small, 640);
  // Where the right corner was is outside the window now.
  EXPECT_LT(PatternShown(small, kPatRightCorner, 1024 - 280, 0), 0.1);
  client_.Resize(w, 900, 700);
  ExpectCorners(CornersShown(*hack, 900), 900);
  ASSERT_TRUE(hack->Running()) << hack->Stderr();
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(2000));
  EXPECT_EQ(hack->Status(), 0);
}

TEST(HackRoot, RootCoversTheScreen) {
  ASSERT_TRUE(ShippedArt::Get().Ok());
  Xvfb x("1280x1024x24");
  ASSERT_TRUE(x.Ready());
  XClient client(x.Name());
  const std::string dump = x.Dir() + "/root.ppm";
  auto hack = StartHack(x, {"-root", "-no-music", "-dump-frame", "30", dump});
  struct stat st {};
  ASSERT_TRUE(WaitFor(30000, [&] {
    return (stat(dump.c_str(), &st) == 0 && st.st_size >= 1280 * 1024 * 3) || !hack->Running();
  }));
  const Rgb shot = client.Screenshot();
  ASSERT_EQ(shot.width, 1280);
  ExpectCorners(shot, 1280);
  EXPECT_GT(BlackShare(shot, 0, 250, 250, 700), 0.995);
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(2000));
  EXPECT_EQ(hack->Status(), 0) << hack->Stderr();
  // What it drew is the whole screen.
  const Rgb frame = ReadPpm(dump);
  EXPECT_EQ(frame.width, 1280);
  EXPECT_EQ(frame.height, 1024);
}

// A 30-bit TrueColor screen (10 bits a colour): the same picture, each
// colour within the one step that going to 10 bits and back can cost.
TEST(HackDeepColour, ThirtyBitScreenShowsThePaletteColours) {
  ASSERT_TRUE(ShippedArt::Get().Ok());
  Xvfb x("640x480x30");
  ASSERT_TRUE(x.Ready());
  const std::string dump = x.Dir() + "/deep.ppm";
  auto hack = StartHack(x, {"-root", "-no-music", "-dump-frame", "40", dump});
  struct stat st {};
  WaitFor(20000, [&] { return (stat(dump.c_str(), &st) == 0 && st.st_size >= 640 * 480 * 3) || !hack->Running(); });
  hack->Signal(SIGTERM);
  ASSERT_TRUE(hack->Wait(5000));
  ASSERT_EQ(hack->Status(), 0) << hack->Stderr();
  const Rgb got = ReadPpm(dump);
  ASSERT_EQ(got.width, 640);
  bool items = false;
  const std::vector<uint8_t> want = NativeFrame(640, 480, 31, 40, &items);
  size_t wrong = 0, coloured = 0;
  for (int y = 0; y < 480; ++y)
    for (int px = 0; px < 640; ++px) {
      const uint8_t* c = ShippedArt::Get().Colour(want[static_cast<size_t>(y) * 640 + px]);
      const uint8_t* g = got.At(px, y);
      coloured += c[0] || c[1] || c[2];
      for (int k = 0; k < 3; ++k) wrong += std::abs(c[k] - g[k]) > 1;
    }
  EXPECT_GT(coloured, 10000u);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace hack
