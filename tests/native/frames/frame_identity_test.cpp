// Scene::Draw (what the saver window draws) against Scene::DrawLiteral (the
// scene's own order, the reference): 10,000 consecutive frames from reset,
// drawn with the shipped art into two 8-bit back buffers, must be equal byte
// for byte, in saver and preview mode. Drawing must not disturb the random
// generator either. And the dirty-rectangle frame the window draws against
// a full clear-and-draw, with what it presents checked against the buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patterns/dar_format.h"
#include "patterns/pat_blit.h"
#include "patterns/pattern_table.h"
#include "scene/frame_painter.h"
#include "scene/scene.h"
#include "shipped_archive.h"

namespace {

constexpr int kFrames = 10000;

// The shipped archive, registered as patterns 0..26 for the whole program.
class ShippedArt : public ::testing::Environment {
 public:
  void SetUp() override {
    words_ = ReadShippedArchive(std::string(MIPO_ASSETS_DIR) + "/mipo.dar");
    if (words_.size() * 4 < kDarEntryTableOffset) return;
    registered = PatEntryDARImage(0, kScenePatterns, kPatKindResource,
                                  reinterpret_cast<const uint8_t*>(words_.data()));
  }
  void TearDown() override { PatFreeFrom(0); }
  static int registered;

 private:
  std::vector<uint32_t> words_;
};
int ShippedArt::registered = 0;
const auto* const kArt = ::testing::AddGlobalTestEnvironment(new ShippedArt);

// A bottom-up 8-bit back buffer, as the window's DIB section is.
struct BackBuffer {
  int width, height;
  std::vector<uint8_t> bytes;
  SurfaceView view;
  BackBuffer(int w, int h)
      : width(w), height(h), bytes(static_cast<size_t>(w) * h),
        view{w, h, bytes.data(), (h - 1) * w, -w, 0, 0, w, h} {}
  void Clear() { std::memset(bytes.data(), 0, bytes.size()); }
  // The scene's sink: what PatDraw does once the buffer is locked.
  auto Sink() {
    return [this](int pattern, int x, int y) {
      const DrawRequest r = PatPlainRequest(pattern, x, y);
      PatBlit(view, r);
    };
  }
};

// Where two frames first differ, for the failure message.
std::string FirstDifference(const BackBuffer& a, const BackBuffer& b) {
  for (size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != b.bytes[i]) {
      const int row = static_cast<int>(i) / a.width;
      return "pixel (" + std::to_string(static_cast<int>(i) % a.width) + ", " +
             std::to_string(a.height - 1 - row) + "): " + std::to_string(a.bytes[i]) + " vs " +
             std::to_string(b.bytes[i]);
    }
  return "none";
}

struct Mode {
  const char* name;
  int width, height, obj;
  bool preview;
};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class FrameIdentity : public ::testing::TestWithParam<Mode> {};

TEST_P(FrameIdentity, EveryFrameFromResetIsTheSameBothWays) {
  const Mode m = GetParam();
  ASSERT_EQ(ShippedArt::registered, kScenePatterns) << "build the assets first";
  Scene literal, ours, undrawn;
  literal.ResetScene(m.width, m.height, m.obj, m.preview);
  ours.ResetScene(m.width, m.height, m.obj, m.preview);
  undrawn.ResetScene(m.width, m.height, m.obj, m.preview);
  BackBuffer want(m.width, m.height), got(m.width, m.height), probe(m.width, m.height);

  // Orders that look as good but are not: they must differ from the
  // reference on some frame, or these frames would not tell a wrong order
  // from the right one.
  auto literalFlakes = [&](auto&& sink) {
    for (const Actor& f : literal.flakes) Flake::Draw(f, m.width, sink);
  };
  auto decorationsLast = [&](auto&& sink) {
    for (const Actor& f : ours.flakes) Flake::DrawFlake(f, sink);
    Flake::DrawDecorations(ours, m.width, sink);
  };
  auto decorationsFirst = [&](auto&& sink) {
    Flake::DrawDecorations(ours, m.width, sink);
    for (const Actor& f : ours.flakes) Flake::DrawFlake(f, sink);
  };
  int lastDiffers = 0, firstDiffers = 0;

  for (int frame = 1; frame <= kFrames; ++frame) {
    literal.Update(m.width, m.height);
    ours.Update(m.width, m.height);
    undrawn.Update(m.width, m.height);
    want.Clear();
    literal.DrawLiteral(m.width, want.Sink());
    got.Clear();
    ours.Draw(m.width, got.Sink());
    ASSERT_TRUE(want.bytes == got.bytes) << "frame " << frame << ", first difference at " << FirstDifference(want, got);

    // The wrong orders only over the flakes and decorations; checked on
    // every hundredth frame to keep the run short.
    if (frame % 100 == 0) {
      want.Clear();
      literalFlakes(want.Sink());
      probe.Clear();
      decorationsLast(probe.Sink());
      lastDiffers += probe.bytes != want.bytes;
      probe.Clear();
      decorationsFirst(probe.Sink());
      firstDiffers += probe.bytes != want.bytes;
    }
  }
  EXPECT_EQ(literal.random().state(), undrawn.random().state());
  EXPECT_EQ(ours.random().state(), undrawn.random().state());
  EXPECT_GT(lastDiffers, 0) << "no frame shows the last flake in front of a decoration";
  EXPECT_GT(firstDiffers, 0) << "no frame shows a flake behind a decoration";
}

// The dirty-rectangle frame (repaint and present only what changed) against
// a full clear-and-draw, frame by frame from reset.
// A "screen" takes only what each frame presents; it must show the buffer.
TEST_P(FrameIdentity, DirtyRectangleFramesEqualFullFrames) {
  const Mode m = GetParam();
  ASSERT_EQ(ShippedArt::registered, kScenePatterns) << "build the assets first";
  Scene scene;
  scene.ResetScene(m.width, m.height, m.obj, m.preview);
  BackBuffer full(m.width, m.height), dirty(m.width, m.height), screen(m.width, m.height);
  std::memset(dirty.bytes.data(), 0x5A, dirty.bytes.size());  // whatever the new buffer holds
  FramePainter painter;
  int partial = 0;
  long long presented = 0;
  for (int frame = 1; frame <= kFrames; ++frame) {
    scene.Update(m.width, m.height);
    full.Clear();
    scene.Draw(m.width, full.Sink());
    painter.Paint(dirty.view, scene);
    ASSERT_TRUE(full.bytes == dirty.bytes) << "frame " << frame << ", first difference at " << FirstDifference(full, dirty);

    if (painter.Whole()) {
      screen.bytes = dirty.bytes;
      presented += static_cast<long long>(m.width) * m.height;
    } else {
      ++partial;
      ASSERT_LE(painter.RectCount(), kDibraMaxRects);
      for (int k = 0; k < painter.RectCount(); ++k) {
        const SurfaceRect r = painter.Rects()[k];
        ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= m.width && r.bottom <= m.height) << "frame " << frame;
        presented += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
        for (int y = r.top; y < r.bottom; ++y) {
          const size_t row = static_cast<size_t>(m.height - 1 - y) * m.width;
          std::memcpy(&screen.bytes[row + r.left], &dirty.bytes[row + r.left], r.right - r.left);
        }
      }
    }
    ASSERT_TRUE(screen.bytes == dirty.bytes) << "frame " << frame << ": the screen misses a change at "
                                             << FirstDifference(dirty, screen);
  }
  EXPECT_EQ(partial, kFrames - 1) << "only the first frame presents the whole buffer";
  std::printf("%s: %.1f %% of the buffer's pixels presented per frame on average\n", m.name,
              100.0 * presented / kFrames / (static_cast<double>(m.width) * m.height));
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameIdentity,
                         ::testing::Values(Mode{"saver1024x768", 1024, 768, 100, false},
                                           Mode{"saver640x480", 640, 480, 50, false},
                                           Mode{"preview152x112", 152, 112, 30, true},
                                           // the two decorations overlap each other
                                           Mode{"preview100x75", 100, 75, 10, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
