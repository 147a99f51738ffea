#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dar_fixture.h"
#include "error_recorder.h"
#include "pat_reference.h"
#include "patterns/pat_blit.h"
#include "patterns/pattern_table.h"

namespace {

// An 8-bit buffer with a view onto it, top-down or bottom-up.
struct Canvas {
  int width, height, pitch;
  bool bottomUp;
  std::vector<uint8_t> memory;

  Canvas(int w, int h, bool bottomUpRows = true, uint8_t fill = 0)
      : width(w), height(h), pitch((w + 3) / 4 * 4 + 4), bottomUp(bottomUpRows),
        memory(static_cast<size_t>(pitch) * h, fill) {}

  SurfaceView View() { return ViewClipped(0, 0, width, height); }
  SurfaceView ViewClipped(int l, int t, int r, int b) {
    SurfaceView v{};
    v.width = width;
    v.height = height;
    v.bits = memory.data();
    v.topRowOffset = bottomUp ? (height - 1) * pitch : 0;
    v.rowStep = bottomUp ? -pitch : pitch;
    v.clipLeft = l, v.clipTop = t, v.clipRight = r, v.clipBottom = b;
    return v;
  }
  uint8_t& At(int x, int y) {
    return memory[static_cast<size_t>(bottomUp ? height - 1 - y : y) * pitch + x];
  }
  // '.' for 0, 'A'.. for 10.., digits for 1..9, '?' otherwise.
  std::vector<std::string> Art() {
    std::vector<std::string> out;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const int c = At(x, y);
        row += c == 0 ? '.' : c < 10 ? static_cast<char>('0' + c) : c < 36 ? static_cast<char>('A' + c - 10) : '?';
      }
      out.push_back(row);
    }
    return out;
  }
};

std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += "\n" + r;
  return s;
}

DrawRequest Plain(uint32_t pattern, int x, int y, uint32_t flags = 0) {
  DrawRequest r{};
  r.flags = flags;
  r.pattern = pattern;
  r.x = x;
  r.y = y;
  r.hscale = r.vscale = 256;
  return r;
}

// Registers art patterns for a test and unregisters them afterwards.
class ArtPatterns {
 public:
  explicit ArtPatterns(const std::vector<DarImage>& images)
      : archive_(DarWriteArchive(TestPalette(), images)) {
    PatFreeFrom(0);
    EXPECT_EQ(PatEntryDARImage(0, static_cast<int>(images.size()), kPatKindResource, archive_.data()),
              static_cast<int>(images.size()));
  }
  ~ArtPatterns() { PatFreeFrom(0); }

 private:
  std::vector<uint8_t> archive_;
};

TEST(PatSine, HoldsItsValuesAndSymmetries) {
  const int start[9] = {0, 3, 6, 9, 12, 15, 18, 21, 24};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(PatSine[i], start[i]) << i;
  for (int i = 59; i <= 69; ++i) EXPECT_EQ(PatSine[i], 127) << i;
  for (int i = 0; i < 256; ++i) {
    EXPECT_LE(std::fabs(PatSine[i] - 127 * std::sin(2 * M_PI * i / 256)), 1.0) << i;
    if (i < 128) {
      EXPECT_EQ(PatSine[i + 128], -PatSine[i]) << i;
    }
    if (i <= 128) {
      EXPECT_EQ(PatSine[128 - i], PatSine[i]) << i;
    }
  }
}

TEST(PatRowRoutines, FollowTheIndexRule) {
  // Same routine where the rule says so, distinct routines otherwise.
  for (int i = 0; i < 64; ++i) {
    int op = i & 0x1C;
    if (op == 0x14 || op == 0x18 || op == 0x1C) op = 0;
    const int dots = (i & PD_HSCALE) ? (i & PD_DOTS) : 0;
    const int canonical = op | (i & (PD_HFLIP | PD_HSCALE)) | dots;
    EXPECT_EQ(PatRowRoutines[i], PatRowRoutines[canonical]) << i;
  }
  std::vector<RowRoutine> distinct;
  for (RowRoutine r : PatRowRoutines)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  EXPECT_EQ(distinct.size(), 30u);
}

// Patterns of the edge cases, numbered in this order.
enum { kBlock, kArrow, kFlake, kHot, kWide, kRows };
std::vector<DarImage> EdgePatterns() {
  return {
      ArtImage({"AB", "CD"}),                                // kBlock: all opaque
      ArtImage({"A..", "BC.", "DEF"}),                       // kArrow
      ArtImage({"A.", ".B"}, "fubuki"),                      // kFlake
      ArtImage(std::vector<std::string>(6, "ABCDEFGHIJKL"), "hot", 10, 5),  // kHot
      ArtImage({"..ABCDEFGHIJ..KL"}),                        // kWide: runs of 10 and 2
      ArtImage({"A", "B", "C", "D"}),                        // kRows
  };
}

struct ArtCase {
  const char* what;
  DrawRequest request;
  int clip[4];  // l, t, r, b; all 0: the whole 8 x 5 canvas
  std::vector<std::string> expected;
};

TEST(PatBlit, DrawsTheEdgeCases) {
  ArtPatterns patterns(EdgePatterns());
  DrawRequest hs512 = Plain(kArrow, 0, 1, PD_HSCALE), hs512dots = Plain(kArrow, 0, 1, PD_HSCALE | PD_DOTS);
  hs512.hscale = hs512dots.hscale = 512;
  DrawRequest vs128 = Plain(kRows, 3, 0, PD_VSCALE);
  vs128.vscale = 128;
  DrawRequest mesh = Plain(kWide, -2, 0, PD_MESH);
  mesh.meshMask = 0xAA55AA55;
  DrawRequest meshRows[4] = {mesh, mesh, mesh, mesh};
  for (int y = 0; y < 4; ++y) meshRows[y].y = y + 1;
  const std::vector<ArtCase> cases = {
      {"plain", Plain(kArrow, 2, 1), {}, {"........", "..A.....", "..BC....", "..DEF...", "........"}},
      {"cut on the left", Plain(kArrow, 0, 1), {1, 0, 8, 5},
       {"........", "........", ".C......", ".EF.....", "........"}},
      {"cut at the top", Plain(kArrow, 2, 1), {0, 2, 8, 5},
       {"........", "........", "..BC....", "..DEF...", "........"}},
      {"cut on the right", Plain(kArrow, 2, 1), {0, 0, 4, 5},
       {"........", "..A.....", "..BC....", "..DE....", "........"}},
      {"cut at the bottom", Plain(kArrow, 2, 1), {0, 0, 8, 3},
       {"........", "..A.....", "..BC....", "........", "........"}},
      {"ending at the clip's right edge is drawn whole", Plain(kArrow, 5, 2), {},
       {"........", "........", ".....A..", ".....BC.", ".....DEF"}},
      {"left at clip right draws nothing", Plain(kArrow, 4, 0), {0, 0, 4, 5},
       {"........", "........", "........", "........", "........"}},
      {"top at clip bottom draws nothing", Plain(kArrow, 0, 3), {0, 0, 8, 3},
       {"........", "........", "........", "........", "........"}},
      {"a run crossing the visible right edge is cut", Plain(kWide, -1, 2), {0, 0, 6, 5},
       {"........", "........", ".ABCDE..", "........", "........"}},
      {"PD_VFLIP puts the bottom stored row on top", Plain(kArrow, 2, 1, PD_VFLIP), {},
       {"........", "..DEF...", "..BC....", "..A.....", "........"}},
      {"PD_HFLIP on the flake", Plain(kFlake, 3, 2, PD_HFLIP), {},
       {"........", "........", "....A...", "...B....", "........"}},
      {"hs 512 fills two columns per pixel", hs512, {},
       {"........", "AA......", "BBCC....", "DDEEFF..", "........"}},
      {"hs 512 with PD_DOTS leaves every second column", hs512dots, {},
       {"........", "A.......", "B.C.....", "D.E.F...", "........"}},
      {"vs 128 takes every second row from the first", vs128, {},
       {"...B....", "...D....", "........", "........", "........"}},
      {"mesh 0xAA55AA55 is a checkerboard anchored to the buffer", meshRows[0], {},
       {"........", ".B.D.F.H", "........", "........", "........"}},
      {"mesh, row 2", meshRows[1], {}, {"........", "........", "A.C.E.G.", "........", "........"}},
      {"mesh, row 3", meshRows[2], {}, {"........", "........", "........", ".B.D.F.H", "........"}},
      {"mesh, row 4", meshRows[3], {}, {"........", "........", "........", "........", "A.C.E.G."}},
  };
  for (const ArtCase& c : cases) {
    for (bool bottomUp : {true, false}) {
      Canvas canvas(8, 5, bottomUp);
      const int* k = c.clip;
      const bool whole = !k[0] && !k[1] && !k[2] && !k[3];
      PatBlit(whole ? canvas.View() : canvas.ViewClipped(k[0], k[1], k[2], k[3]), c.request);
      EXPECT_EQ(Joined(canvas.Art()), Joined(c.expected)) << c.what << (bottomUp ? " (bottom-up)" : " (top-down)");
    }
  }
}

TEST(PatBlit, HotSpotPlacesTheBox) {
  ArtPatterns patterns(EdgePatterns());
  Canvas canvas(128, 64);
  PatBlit(canvas.View(), Plain(kHot, 100, 50));
  EXPECT_EQ(canvas.At(90, 45), 10);  // 'A', the top-left pixel
  EXPECT_EQ(canvas.At(89, 45), 0);
  EXPECT_EQ(canvas.At(90, 44), 0);
  Canvas half(128, 64);
  DrawRequest r = Plain(kHot, 100, 50, PD_HSCALE);
  r.hscale = 128;
  PatBlit(half.View(), r);
  EXPECT_EQ(half.At(94, 45), 0);
  EXPECT_EQ(half.At(95, 45), 10) << "box left = 100 - 10 * 128 / 256";
}

// The box a request may write into, as the dirty-rectangle frame records it.
TEST(PatBox, CoversTheBoxOfTheRequest) {
  ArtPatterns patterns(EdgePatterns());
  auto with = [](DrawRequest r, void (*change)(DrawRequest&)) {
    change(r);
    return r;
  };
  struct Case {
    const char* what;
    DrawRequest request;
    bool draws;
    SurfaceRect box;
  };
  const Case cases[] = {
      {"hot spot (10, 5) at (100, 50)", Plain(kHot, 100, 50), true, {90, 45, 102, 51}},
      {"half width", with(Plain(kHot, 100, 50, PD_HSCALE), [](DrawRequest& r) { r.hscale = 128; }), true,
       {95, 45, 101, 51}},
      {"double height", with(Plain(kRows, 0, 0, PD_VSCALE), [](DrawRequest& r) { r.vscale = 512; }), true,
       {0, 0, 1, 8}},
      {"horizontal wave widens by its amplitude",
       with(Plain(kBlock, 10, 10, PD_HWAVE), [](DrawRequest& r) { r.waveLength = 8, r.waveAmplitude = -7; }), true,
       {3, 10, 19, 12}},
      {"unregistered", Plain(kRows + 1, 0, 0), false, {}},
      {"number out of range", Plain(5000, 0, 0), false, {}},
      {"scale 0", with(Plain(kBlock, 0, 0, PD_HSCALE), [](DrawRequest& r) { r.hscale = 0; }), false, {}},
      {"shrunk to nothing", with(Plain(kBlock, 0, 0, PD_VSCALE), [](DrawRequest& r) { r.vscale = 100; }), false, {}},
      {"vertical wave without length", with(Plain(kBlock, 0, 0, PD_VWAVE), [](DrawRequest& r) { r.waveLength = 0; }),
       false, {}},
      {"mode 0x600", Plain(kBlock, 0, 0, PD_HWAVE | PD_VWAVE), false, {}},
  };
  for (const Case& c : cases) {
    SurfaceRect box{-1, -1, -1, -1};
    EXPECT_EQ(PatBox(c.request, &box), c.draws) << c.what;
    if (!c.draws) continue;
    EXPECT_EQ(box.left, c.box.left) << c.what;
    EXPECT_EQ(box.top, c.box.top) << c.what;
    EXPECT_EQ(box.right, c.box.right) << c.what;
    EXPECT_EQ(box.bottom, c.box.bottom) << c.what;
  }
}

// Requests that must draw exactly what another request draws.
TEST(PatBlit, EquivalentRequests) {
  ArtPatterns patterns(EdgePatterns());
  std::vector<uint8_t> identity(65536), shade(256);
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) identity[s * 256 + d] = static_cast<uint8_t>(d);
  struct Pair {
    const char* what;
    DrawRequest a, b;
  };
  auto with = [](DrawRequest r, void (*f)(DrawRequest&)) {
    f(r);
    return r;
  };
  const DrawRequest base = Plain(kArrow, 2, 1);
  const DrawRequest nothing = Plain(kArrow, 100, 100);
  const std::vector<Pair> pairs = {
      {"vs 256 is no scale", with(base, [](DrawRequest& r) { r.flags = PD_VSCALE; }), base},
      {"hs 256 is no scale", with(base, [](DrawRequest& r) { r.flags = PD_HSCALE | PD_DOTS; }), base},
      {"mesh 0xFFFFFFFF is a plain copy",
       with(base, [](DrawRequest& r) { r.flags = PD_MESH; r.meshMask = 0xFFFFFFFF; }), base},
      {"horizontal wave with amplitude 0 is plain",
       with(base, [](DrawRequest& r) { r.flags = PD_HWAVE; r.waveLength = 7; r.waveAmplitude = 0; }), base},
      {"vertical wave of length 0 draws nothing",
       with(base, [](DrawRequest& r) { r.flags = PD_VWAVE; r.waveLength = 0; }), nothing},
      {"horizontal wave of length 0 with an amplitude draws nothing",
       with(base, [](DrawRequest& r) { r.flags = PD_HWAVE; r.waveLength = 0; r.waveAmplitude = 9; }), nothing},
      {"mode 0x600 draws nothing", with(base, [](DrawRequest& r) { r.flags = PD_HWAVE | PD_VWAVE; }), nothing},
      {"a scale of 0 draws nothing", with(base, [](DrawRequest& r) { r.flags = PD_HSCALE; r.hscale = 0; }), nothing},
      {"a negative scale draws nothing", with(base, [](DrawRequest& r) { r.flags = PD_VSCALE; r.vscale = -256; }), nothing},
      {"a scale too small for one row draws nothing",
       with(base, [](DrawRequest& r) { r.flags = PD_VSCALE; r.vscale = 60; }), nothing},
      {"number 2048 draws nothing", with(base, [](DrawRequest& r) { r.pattern = 2048; }), nothing},
      {"an unregistered number draws nothing", with(base, [](DrawRequest& r) { r.pattern = 40; }), nothing},
      {"bits 0x40 and above 0x400 are ignored", with(base, [](DrawRequest& r) { r.flags = 0xFFFFF840; }), base},
  };
  for (const Pair& p : pairs) {
    Canvas a(8, 5), b(8, 5);
    PatBlit(a.View(), p.a);
    PatBlit(b.View(), p.b);
    EXPECT_EQ(Joined(a.Art()), Joined(b.Art())) << p.what;
  }

  // Tables: an identity blend changes nothing; a shadow marks exactly the
  // pattern's opaque pixels.
  Canvas before(8, 5), rop(8, 5), shadow(8, 5);
  for (int i = 0; i < 40; ++i) before.memory[i * 7 % before.memory.size()] = rop.memory[i * 7 % rop.memory.size()] = static_cast<uint8_t>(i + 1);
  DrawRequest r = with(base, [](DrawRequest& q) { q.flags = PD_ROP; });
  r.table = identity.data();
  PatBlit(rop.View(), r);
  EXPECT_EQ(rop.memory, before.memory) << "PD_ROP with an identity table";
  shade[0] = 5;
  r.flags = PD_SHADOW;
  r.table = shade.data();
  PatBlit(shadow.View(), r);
  EXPECT_EQ(Joined(shadow.Art()), Joined({"........", "..5.....", "..55....", "..555...", "........"}));
}

// A row whose last run reaches the right edge has no header after it: a
// shrunk row must stop there even when the row is the archive's last bytes
// (the archive is copied into a block of exactly its size).
TEST(PatBlit, ShrunkRowsReadNothingAfterTheLastRun) {
  const std::vector<uint8_t> written = DarWriteArchive(TestPalette(), {ArtImage({"AB"})});
  const std::vector<uint8_t> exact(written.begin(), written.end());
  PatFreeFrom(0);
  ASSERT_EQ(PatEntryDARImage(0, 1, kPatKindResource, exact.data()), 1);
  for (bool mirrored : {false, true}) {
    Canvas canvas(4, 1);
    DrawRequest r = Plain(0, 0, 0, PD_HSCALE | (mirrored ? PD_HFLIP : 0u));
    r.hscale = 128;
    PatBlit(canvas.View(), r);
    EXPECT_EQ(Joined(canvas.Art()), Joined({"A..."})) << "the first of the pixel pair";
  }
  PatFreeFrom(0);
}

// ---------------------------------------------------------------------------
// Differential test against the reference drawer.

struct Fixture {
  std::vector<DarImage> images;
  std::vector<RefPattern> refs;
  std::vector<uint8_t> archive;
};

DarImage RandomImage(std::mt19937& rng, int kind) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  DarImage im;
  im.width = kind == 0 ? 2 : kind == 1 ? pick(40, 70) : pick(1, 36);
  im.height = kind == 0 ? 2 : pick(1, 28);
  im.background = kind == 2 ? -1 : 249;
  im.hotX = pick(0, 3) ? 0 : pick(-6, im.width + 6);
  im.hotY = pick(0, 3) ? 0 : pick(-6, im.height + 6);
  const int density = pick(0, 100);
  for (int y = 0; y < im.height; ++y) {
    const bool empty = kind > 2 && pick(0, 7) == 0;
    for (int x = 0; x < im.width; ++x) {
      const bool clear = im.background >= 0 && (empty || pick(0, 99) >= density);
      im.pixels.push_back(clear ? 249 : static_cast<uint8_t>(pick(1, 248)));
    }
  }
  return im;
}

Fixture MakeFixture() {
  Fixture f;
  std::mt19937 rng(20261215);
  for (int k = 0; k < 14; ++k) f.images.push_back(RandomImage(rng, k < 4 ? k : 3));
  // In a block of exactly its size, so that reading past the last row trips
  // the address sanitizer.
  const std::vector<uint8_t> written = DarWriteArchive(TestPalette(), f.images);
  f.archive.assign(written.begin(), written.end());
  for (const DarImage& im : f.images) {
    RefPattern r;
    r.width = im.width;
    r.storedHeight = r.visibleHeight = im.height;
    r.hotX = im.hotX;
    r.hotY = im.hotY;
    r.pixels = im.pixels;
    for (uint8_t c : im.pixels) r.opaque.push_back(im.background >= 0 && c == im.background ? 0 : 1);
    f.refs.push_back(r);
  }
  return f;
}

std::string Describe(uint32_t seed, const DrawRequest& r, const SurfaceView& v, const RefPattern* p) {
  std::ostringstream s;
  s << "seed " << seed << std::hex << ": flags 0x" << r.flags << std::dec << " pattern " << r.pattern
    << " x " << r.x << " y " << r.y << " hscale " << r.hscale << " vscale " << r.vscale << " wave length "
    << r.waveLength << " amplitude " << r.waveAmplitude << " phase " << r.wavePhase << std::hex << " mesh 0x"
    << r.meshMask << std::dec << "; clip " << v.clipLeft << "," << v.clipTop << "," << v.clipRight << ","
    << v.clipBottom << " row step " << v.rowStep;
  if (p)
    s << "; pattern " << p->width << "x" << p->storedHeight << " visible " << p->visibleHeight << " top "
      << p->topOffset << " hot " << p->hotX << "," << p->hotY;
  return s.str();
}

TEST(PatBlit, MatchesTheReferenceOnRandomRequests) {
  PatFreeFrom(0);
  Fixture f = MakeFixture();
  const int count = static_cast<int>(f.images.size());
  ASSERT_EQ(PatEntryDARImage(0, count, kPatKindResource, f.archive.data()), count);
  // A visible band inside the stored rows for some patterns.
  for (int k : {5, 9}) {
    RefPattern& r = f.refs[k];
    if (r.storedHeight < 4) continue;
    r.topOffset = 1;
    r.visibleHeight = r.storedHeight - 3;
    PatTable[k].topOffset = static_cast<int16_t>(r.topOffset);
    PatTable[k].visibleHeight = static_cast<int16_t>(r.visibleHeight);
  }
  std::vector<uint8_t> table(65536);
  std::mt19937 trng(7);
  for (uint8_t& t : table) t = static_cast<uint8_t>(trng());

  int failures = 0;
  const uint32_t kSeeds = 24576;  // every combination of the low 11 flag bits, 12 times
  for (uint32_t seed = 0; seed < kSeeds && failures < 5; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto scale = [&]() {
      const int c = pick(0, 19);
      return c < 3 ? 256 : c < 5 ? 128 : c < 7 ? 512 : c == 7 ? pick(-2, 0) : pick(1, 1024);
    };
    DrawRequest r{};
    r.flags = (seed & 0x7FF) | (pick(0, 9) == 0 ? 0x40u << pick(0, 20) : 0);
    const int which = pick(0, 49);
    r.pattern = which == 0 ? 0x80000000u + seed : which == 1 ? 2048 : which == 2 ? count + 3 : pick(0, count - 1);
    r.x = pick(-70, 120);
    r.y = pick(-50, 90);
    r.hscale = scale();
    r.vscale = scale();
    r.waveLength = pick(0, 5) == 0 ? 0 : pick(-90, 90);
    r.waveAmplitude = pick(0, 4) == 0 ? 0 : static_cast<int32_t>(rng());
    r.wavePhase = static_cast<int32_t>(rng());
    r.table = table.data();
    const int m = pick(0, 9);
    r.meshMask = m == 0 ? 0xFFFFFFFFu : m == 1 ? 0xAA55AA55u : m == 2 ? 0u : static_cast<uint32_t>(rng());

    Canvas ours(96, 72, pick(0, 1) == 0), ref = ours;
    for (uint8_t& b : ours.memory) b = static_cast<uint8_t>(rng());
    ref.memory = ours.memory;
    int clip[4] = {0, 0, 96, 72};
    if (pick(0, 2) != 0) {
      clip[0] = pick(0, 60), clip[2] = pick(clip[0], 96);
      clip[1] = pick(0, 50), clip[3] = pick(clip[1], 72);
    }
    const SurfaceView vo = ours.ViewClipped(clip[0], clip[1], clip[2], clip[3]);
    const SurfaceView vr = ref.ViewClipped(clip[0], clip[1], clip[2], clip[3]);
    const RefPattern* p = r.pattern < static_cast<uint32_t>(count) ? &f.refs[r.pattern] : nullptr;

    const Canvas before = ours;
    PatBlit(vo, r);
    const bool inside = RefBlit(vr, p, r);
    // Whatever changed lies inside the request's box.
    SurfaceRect box{};
    const bool drawsSomething = PatBox(r, &box);
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        if (ours.At(x, y) == const_cast<Canvas&>(before).At(x, y)) continue;
        if (!drawsSomething || x < box.left || x >= box.right || y < box.top || y >= box.bottom) {
          ADD_FAILURE() << Describe(seed, r, vo, p) << "; pixel (" << x << ", " << y << ") changed outside the box "
                        << box.left << "," << box.top << "," << box.right << "," << box.bottom;
          ++failures;
          y = ours.height;
          break;
        }
      }
    if (!inside || ours.memory != ref.memory) {
      ++failures;
      size_t at = 0;
      while (at < ours.memory.size() && ours.memory[at] == ref.memory[at]) ++at;
      ADD_FAILURE() << Describe(seed, r, vo, p)
                    << (inside ? "" : "; the reference was sent outside the stored rows")
                    << "; first difference at byte " << at << " (row " << at / ours.pitch << " of memory, column "
                    << at % ours.pitch << ")";
    }
  }
  PatFreeFrom(0);
}

}  // namespace
