// The saver's frame at 1024 x 768, from the real scene and the shipped art:
// frames sampled from one run from reset, each drawn
//   - in the scene's literal order (Scene::DrawLiteral) by our PatBlit,
//   - in the window's order (Scene::Draw) by our PatBlit,
//   - in the literal order by SDL2's RLE colour-key blits and by Allegro 4's
//     RLE sprites,
//   - and the floor: clearing the buffer and copying exactly the frame's
//     visible opaque bytes, span by span, to where they end up.
// Every frame starts with a clear to index 0, as the window's does. Before
// timing, every renderer's picture of every sampled frame is checked against
// a plain per-pixel drawing of the literal draw list. Prints one table: CPU
// ns per frame (median of the repetitions) and the ratios.
#include <SDL.h>
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "patterns/dar_format.h"
#include "patterns/pat_blit.h"
#include "patterns/pattern_table.h"
#include "scene/frame_painter.h"
#include "scene/scene.h"
#include "shipped_archive.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSamples = 32;       // frames timed, cycled through
constexpr int kSampleEvery = 150;  // of the first 4,800 frames from reset
constexpr int kConsecutiveFrames = 20000;  // per repetition of a consecutive row

struct DrawCall {
  int pattern, x, y;
};

// A pattern decoded to plain top-down pixels with an opacity mask; its box
// starts at (x - hotX, y - hotY).
struct Sprite {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  uint8_t background = 0;
  std::vector<uint8_t> pixels, opaque;
};

struct Span {
  uint32_t offset, length;  // in the top-down frame
};

struct Frame {
  std::vector<DrawCall> literal, ours;
  std::vector<uint8_t> picture;  // the expected frame, top-down
  std::vector<Span> spans;       // its visible opaque bytes, row by row
  std::vector<uint8_t> packed;   // their values, in the same order
};

struct Setup {
  std::vector<uint32_t> archive;
  std::vector<Sprite> sprites;
  std::vector<Frame> frames;
  std::string error;
  size_t opaqueBytes = 0, spanCount = 0, literalDraws = 0, ourDraws = 0, ourBytes = 0;
};

std::vector<DrawCall> Record(const Scene& scene, bool literal) {
  std::vector<DrawCall> out;
  auto sink = [&](int p, int x, int y) { out.push_back({p, x, y}); };
  if (literal)
    scene.DrawLiteral(kWidth, sink);
  else
    scene.Draw(kWidth, sink);
  return out;
}

// The literal list drawn pixel by pixel from the decoded sprites: the
// reference picture, and which pixels any draw covered.
void DrawPlainly(const std::vector<Sprite>& sprites, Frame& f) {
  f.picture.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  std::vector<uint8_t> covered(f.picture.size(), 0);
  for (const DrawCall& d : f.literal) {
    const Sprite& s = sprites[d.pattern];
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const int fx = d.x - s.hotX + x, fy = d.y - s.hotY + y;
        const size_t i = static_cast<size_t>(y) * s.width + x;
        if (!s.opaque[i] || fx < 0 || fx >= kWidth || fy < 0 || fy >= kHeight) continue;
        const size_t o = static_cast<size_t>(fy) * kWidth + fx;
        f.picture[o] = s.pixels[i];
        covered[o] = 1;
      }
  }
  for (size_t o = 0; o < covered.size();) {
    if (!covered[o]) {
      ++o;
      continue;
    }
    // Spans end at row ends, as a renderer's writes do.
    const size_t rowEnd = (o / kWidth + 1) * kWidth;
    size_t e = o;
    while (e < rowEnd && covered[e]) ++e;
    f.spans.push_back({static_cast<uint32_t>(o), static_cast<uint32_t>(e - o)});
    f.packed.insert(f.packed.end(), f.picture.begin() + o, f.picture.begin() + e);
    o = e;
  }
}

// Opaque bytes a draw list writes inside the frame, overdraw included.
size_t BytesWritten(const std::vector<Sprite>& sprites, const std::vector<DrawCall>& draws) {
  size_t n = 0;
  for (const DrawCall& d : draws) {
    const Sprite& s = sprites[d.pattern];
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const int fx = d.x - s.hotX + x, fy = d.y - s.hotY + y;
        n += s.opaque[static_cast<size_t>(y) * s.width + x] && fx >= 0 && fx < kWidth && fy >= 0 && fy < kHeight;
      }
  }
  return n;
}

Setup MakeSetup() {
  Setup s;
  s.archive = ReadShippedArchive(MIPO_ASSETS_DIR "/mipo.dar");
  const uint8_t* image = reinterpret_cast<const uint8_t*>(s.archive.data());
  if (s.archive.size() * 4 < kDarEntryTableOffset || !DarHasMagic(image) ||
      PatEntryDARImage(0, kScenePatterns, kPatKindResource, image) != kScenePatterns) {
    s.error = "cannot register " MIPO_ASSETS_DIR "/mipo.dar";
    return s;
  }
  const uint8_t* entry = image + kDarEntryTableOffset;
  for (int k = 0; k < kScenePatterns; ++k) {
    DarEntry e;
    entry = DarReadEntry(entry, DarVersion(image), &e);
    if (e.visibleHeight != e.height || e.background < 0) {
      s.error = "pattern " + std::to_string(k) + ": a band or no transparency; not handled here";
      return s;
    }
    Sprite sp;
    sp.width = e.width;
    sp.height = e.height;
    sp.hotX = e.hotX;
    sp.hotY = e.hotY;
    sp.background = static_cast<uint8_t>(e.background);
    sp.pixels.assign(static_cast<size_t>(e.width) * e.height, sp.background);
    sp.opaque.assign(sp.pixels.size(), 0);
    for (int row = 0; row < e.height; ++row) {  // stored bottom-up
      const size_t y = static_cast<size_t>(e.height - 1 - row);
      DarDecodeRow(e.pixels + static_cast<size_t>(row) * e.pitch, e.width, &sp.pixels[y * e.width],
                   &sp.opaque[y * e.width]);
    }
    s.sprites.push_back(std::move(sp));
  }
  Scene scene;
  scene.ResetScene(kWidth, kHeight, kSceneDefaultItems, false);
  for (int frame = 1; frame <= kSamples * kSampleEvery; ++frame) {
    scene.Update(kWidth, kHeight);
    if (frame % kSampleEvery) continue;
    Frame f;
    f.literal = Record(scene, true);
    f.ours = Record(scene, false);
    DrawPlainly(s.sprites, f);
    s.opaqueBytes += f.packed.size();
    s.spanCount += f.spans.size();
    s.literalDraws += f.literal.size();
    s.ourDraws += f.ours.size();
    s.ourBytes += BytesWritten(s.sprites, f.ours);
    s.frames.push_back(std::move(f));
  }
  return s;
}

Setup& TheSetup() {
  static Setup setup = MakeSetup();
  return setup;
}

// Our back buffer: bottom-up, as the window's DIB section is.
struct OurBuffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
  SurfaceView view{kWidth, kHeight, bytes.data(), (kHeight - 1) * kWidth, -kWidth, 0, 0, kWidth, kHeight};
  void Render(const std::vector<DrawCall>& draws) {
    std::memset(bytes.data(), 0, bytes.size());
    for (const DrawCall& d : draws) {
      const DrawRequest r = PatPlainRequest(d.pattern, d.x, d.y);
      PatBlit(view, r);
    }
  }
  uint8_t At(int x, int y) const { return bytes[static_cast<size_t>(kHeight - 1 - y) * kWidth + x]; }
};

struct SdlRenderer {
  SDL_Surface* frame = nullptr;
  std::vector<SDL_Surface*> sprites;
  explicit SdlRenderer(const std::vector<Sprite>& from) {
    SDL_Color grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = SDL_Color{uint8_t(i), uint8_t(i), uint8_t(i), 255};
    frame = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_SetPaletteColors(frame->format->palette, grey, 0, 256);
    for (const Sprite& sp : from) {
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, sp.width, sp.height, 8, SDL_PIXELFORMAT_INDEX8);
      SDL_SetPaletteColors(s->format->palette, grey, 0, 256);
      for (int y = 0; y < sp.height; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &sp.pixels[static_cast<size_t>(y) * sp.width],
                    sp.width);
      SDL_SetColorKey(s, SDL_TRUE, sp.background);
      SDL_SetSurfaceRLE(s, 1);
      SDL_Rect at{0, 0, 0, 0};
      SDL_BlitSurface(s, nullptr, frame, &at);  // encodes the RLE form once
      sprites.push_back(s);
    }
  }
  ~SdlRenderer() {
    for (SDL_Surface* s : sprites) SDL_FreeSurface(s);
    SDL_FreeSurface(frame);
  }
  void Render(const std::vector<Sprite>& from, const std::vector<DrawCall>& draws) {
    SDL_FillRect(frame, nullptr, 0);
    for (const DrawCall& d : draws) {
      SDL_Rect at{d.x - from[d.pattern].hotX, d.y - from[d.pattern].hotY, 0, 0};
      SDL_BlitSurface(sprites[d.pattern], nullptr, frame, &at);
    }
  }
  uint8_t At(int x, int y) const { return static_cast<const uint8_t*>(frame->pixels)[y * frame->pitch + x]; }
};

// Allegro's 8-bit mask colour is 0, which the art may use: its sprites and
// frame hold the indices with 0 and an index the art does not use swapped.
struct AllegroRenderer {
  BITMAP* frame = nullptr;
  std::vector<RLE_SPRITE*> sprites;
  uint8_t swap = 0;
  uint8_t Map(uint8_t v) const { return v == 0 ? swap : v == swap ? 0 : v; }
  explicit AllegroRenderer(const std::vector<Sprite>& from) {
    bool used[256] = {};
    for (const Sprite& sp : from)
      for (size_t i = 0; i < sp.pixels.size(); ++i)
        if (sp.opaque[i]) used[sp.pixels[i]] = true;
    for (int v = 255; v > 0 && !swap; --v)
      if (!used[v]) swap = static_cast<uint8_t>(v);
    frame = create_bitmap_ex(8, kWidth, kHeight);
    for (const Sprite& sp : from) {
      BITMAP* b = create_bitmap_ex(8, sp.width, sp.height);
      for (int y = 0; y < sp.height; ++y)
        for (int x = 0; x < sp.width; ++x) {
          const size_t i = static_cast<size_t>(y) * sp.width + x;
          b->line[y][x] = sp.opaque[i] ? Map(sp.pixels[i]) : 0;
        }
      sprites.push_back(get_rle_sprite(b));
      destroy_bitmap(b);
    }
  }
  ~AllegroRenderer() {
    for (RLE_SPRITE* s : sprites) destroy_rle_sprite(s);
    destroy_bitmap(frame);
  }
  void Render(const std::vector<Sprite>& from, const std::vector<DrawCall>& draws) {
    clear_to_color(frame, Map(0));
    for (const DrawCall& d : draws)
      draw_rle_sprite(frame, sprites[d.pattern], d.x - from[d.pattern].hotX, d.y - from[d.pattern].hotY);
  }
  uint8_t At(int x, int y) const { return Map(frame->line[y][x]); }
};

// Copies n >= 1 bytes inline in overlapping pieces that write only the
// span's own bytes: faster than a memcpy call for spans this short.
inline void CopySpan(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 16) {
    uint8_t* const last = d + n - 16;
    const uint8_t* const sourceLast = s + n - 16;
    for (; d < last; d += 16, s += 16) std::memcpy(d, s, 16);
    std::memcpy(last, sourceLast, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

struct FloorRenderer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
  void Render(const Frame& f) {
    std::memset(bytes.data(), 0, bytes.size());
    const uint8_t* from = f.packed.data();
    for (const Span& s : f.spans) {
      CopySpan(bytes.data() + s.offset, from, s.length);
      from += s.length;
    }
  }
  uint8_t At(int x, int y) const { return bytes[static_cast<size_t>(y) * kWidth + x]; }
};

// The first pixel where a renderer's picture is not the expected one.
template <class Renderer>
std::string Check(const char* name, const Renderer& r, const Frame& f, int index) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (r.At(x, y) != f.picture[static_cast<size_t>(y) * kWidth + x])
        return std::string(name) + ": sampled frame " + std::to_string(index) + " differs at (" +
               std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

// Each benchmark draws the sampled frames in turn, one per iteration.
template <class Draw>
void Cycle(benchmark::State& state, Draw&& draw) {
  Setup& s = TheSetup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  size_t k = 0;
  for (auto _ : state) {
    draw(s.frames[k]);
    benchmark::ClobberMemory();
    k = k + 1 == s.frames.size() ? 0 : k + 1;
  }
}

template <class Renderer, class Render>
void Run(benchmark::State& state, const char* name, Renderer& r, Render&& render) {
  const Setup& s = TheSetup();
  for (size_t i = 0; s.error.empty() && i < s.frames.size(); ++i) {
    render(s.frames[i]);
    const std::string wrong = Check(name, r, s.frames[i], static_cast<int>(i));
    if (!wrong.empty()) {
      state.SkipWithError(wrong.c_str());
      return;
    }
  }
  Cycle(state, render);
}

void Literal(benchmark::State& state) {
  OurBuffer b;
  Run(state, "literal", b, [&](const Frame& f) { b.Render(f.literal); });
}

void Ours(benchmark::State& state) {
  OurBuffer b;
  Run(state, "ours", b, [&](const Frame& f) { b.Render(f.ours); });
}

void Sdl2(benchmark::State& state) {
  const std::vector<Sprite>& sprites = TheSetup().sprites;
  SdlRenderer r(sprites);
  Run(state, "SDL2", r, [&](const Frame& f) { r.Render(sprites, f.literal); });
}

void Allegro4(benchmark::State& state) {
  static const bool ready = install_allegro(SYSTEM_NONE, &errno, nullptr) == 0;
  if (!ready) {
    state.SkipWithError("install_allegro failed");
    return;
  }
  const std::vector<Sprite>& sprites = TheSetup().sprites;
  AllegroRenderer r(sprites);
  Run(state, "Allegro 4", r, [&](const Frame& f) { r.Render(sprites, f.literal); });
}

// The clear alone: what every frame above costs before its first draw.
void ClearOnly(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight);
  Cycle(state, [&](const Frame&) { std::memset(bytes.data(), 0, bytes.size()); });
}

void Floor(benchmark::State& state) {
  FloorRenderer r;
  Run(state, "floor", r, [&](const Frame& f) { r.Render(f); });
}

// Consecutive frames from reset, as the window draws them: the scene's
// update and then either the dirty-rectangle frame (record the draws, work
// out what changed and what to present, repaint only that) or the full
// frame (clear the whole buffer, draw). Both include the update, which
// costs the same. Every row runs the same kConsecutiveFrames frames from
// reset (the scene's load changes over a run: items come and go), so that
// the dirty and the full frame are timed over the very same pictures.
template <bool kDirty>
void Consecutive(benchmark::State& state, int width, int height) {
  if (!TheSetup().error.empty()) {
    state.SkipWithError(TheSetup().error.c_str());
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height);
  const SurfaceView view{width, height, bytes.data(), (height - 1) * width, -width, 0, 0, width, height};
  Scene scene;
  scene.ResetScene(width, height, kSceneDefaultItems, false);
  FramePainter painter;
  // The full frame draws as the painter's whole frame does.
  auto blit = [&](int p, int x, int y) { PatBlitPlain(view, p, x, y); };
  for (auto _ : state) {
    scene.Update(width, height);
    if (kDirty) {
      painter.Paint(view, scene);
    } else {
      std::memset(bytes.data(), 0, bytes.size());
      scene.Draw(width, blit);
    }
    benchmark::ClobberMemory();
  }
}
// What the dirty-rectangle frame touches, over the same frames from reset
// (the whole first frame left out): pixels and rows repainted, and the
// 4 KiB pages of the buffer those rows lie in; a page the frame before did
// not touch is mostly out of the address cache (TLB) too. At 3840 x 2160 a
// row is almost a page, and the scene moves its things in proportion to the
// width, so that far more of a frame's rows are new.
struct Touched {
  double pixels = 0, rows = 0, pages = 0, newPages = 0;
};
Touched Touch(int width, int height) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height);
  const SurfaceView view{width, height, bytes.data(), (height - 1) * width, -width, 0, 0, width, height};
  Scene scene;
  scene.ResetScene(width, height, kSceneDefaultItems, false);
  FramePainter painter;
  const uintptr_t base = reinterpret_cast<uintptr_t>(bytes.data()) >> 12;
  std::vector<int> stamp((bytes.size() >> 12) + 2, -2);  // the last frame that touched a page
  Touched t;
  int frames = 0;
  for (int frame = 0; frame < kConsecutiveFrames; ++frame) {
    scene.Update(width, height);
    painter.Paint(view, scene);
    if (painter.Whole()) continue;
    ++frames;
    for (int k = 0; k < painter.RepaintCount(); ++k) {
      const SurfaceRect& r = painter.RepaintRects()[k];
      t.pixels += static_cast<double>(r.right - r.left) * (r.bottom - r.top);
      t.rows += r.bottom - r.top;
      for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = bytes.data() + static_cast<size_t>(height - 1 - y) * width;
        for (uintptr_t p = (reinterpret_cast<uintptr_t>(row + r.left) >> 12) - base;
             p <= (reinterpret_cast<uintptr_t>(row + r.right - 1) >> 12) - base; ++p) {
          if (stamp[p] == frame) continue;
          t.pages += 1;
          t.newPages += stamp[p] != frame - 1;
          stamp[p] = frame;
        }
      }
    }
  }
  const double n = frames ? frames : 1;
  return Touched{t.pixels / n, t.rows / n, t.pages / n, t.newPages / n};
}

void Dirty1024(benchmark::State& state) { Consecutive<true>(state, 1024, 768); }
void Full1024(benchmark::State& state) { Consecutive<false>(state, 1024, 768); }
void Dirty4K(benchmark::State& state) { Consecutive<true>(state, 3840, 2160); }
void Full4K(benchmark::State& state) { Consecutive<false>(state, 3840, 2160); }

struct Row {
  const char* key;
  const char* label;
};
const Row kRows[] = {
    {"literal", "literal order (Scene::DrawLiteral), PatBlit"},
    {"ours", "window order (Scene::Draw), PatBlit"},
    {"sdl2", "SDL2 RLE colour-key blits, literal list"},
    {"allegro4", "Allegro 4 RLE sprites, literal list"},
    {"floor", "floor: clear + visible opaque bytes"},
    {"clear", "(the clear alone: memset of the buffer)"},
};
const Row kConsecutiveRows[] = {
    {"dirty1024", "1024 x 768: dirty-rectangle frame (+ update)"},
    {"full1024", "1024 x 768: full frame (+ update)"},
    {"dirty4k", "3840 x 2160: dirty-rectangle frame (+ update)"},
    {"full4k", "3840 x 2160: full frame (+ update)"},
};

// Collects the CPU-time medians (or the single run without repetitions)
// and prints one table at the end.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name;
      if (r.error_occurred) {
        errors_[name] = r.error_message;
        continue;
      }
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !medians_.count(name)))
        ns_[name] = r.GetAdjustedCPUTime();  // in the unit set below: ns
      if (median) medians_[name] = true;
    }
  }
  void Finalize() override {
    const Setup& s = TheSetup();
    const double n = s.frames.empty() ? 1.0 : static_cast<double>(s.frames.size());
    std::printf("\nOne saver frame at %d x %d: %zu frames sampled every %d frames from reset (Obj %d),\n"
                "shipped art; CPU ns per frame, %s; every renderer's pictures checked first.\n\n",
                kWidth, kHeight, s.frames.size(), kSampleEvery, kSceneDefaultItems,
                medians_.empty() ? "one run" : "median of the repetitions");
    std::printf("  %-46s %12s\n", "renderer", "ns/frame");
    for (const Row& row : kRows) {
      if (errors_.count(row.key))
        std::printf("  %-46s %12s  (%s)\n", row.label, "-", errors_[row.key].c_str());
      else
        std::printf("  %-46s %12.0f\n", row.label, Get(row.key));
    }
    std::printf("\n  per frame: draws literal %.1f, ours %.1f; bytes ours writes %.0f; visible opaque bytes %.0f"
                " in %.0f spans\n",
                s.literalDraws / n, s.ourDraws / n, s.ourBytes / n, s.opaqueBytes / n, s.spanCount / n);
    auto ratio = [&](const char* label, const char* a, const char* b, const char* goal) {
      if (Get(a) > 0 && Get(b) > 0)
        std::printf("  %-26s %8.2f  %s\n", label, Get(a) / Get(b), goal);
    };
    ratio("ours / floor", "ours", "floor", "(goal <= 1.5)");
    ratio("literal / ours", "literal", "ours", "(goal >= 20)");
    ratio("literal / floor", "literal", "floor", "");
    // Without the clear, which every row pays alike (differences of medians).
    const double c = Get("clear");
    if (c > 0 && Get("ours") > c && Get("literal") > c && Get("floor") > c) {
      std::printf("  %-16s %8.2f  (draws only: each minus the clear)\n", "ours / floor", (Get("ours") - c) / (Get("floor") - c));
      std::printf("  %-16s %8.2f  (draws only: each minus the clear)\n", "literal / ours", (Get("literal") - c) / (Get("ours") - c));
    }
    std::printf("\nConsecutive frames from reset (Obj %d), as the window draws them; CPU ns per frame:\n\n",
                kSceneDefaultItems);
    for (const Row& row : kConsecutiveRows) {
      if (errors_.count(row.key))
        std::printf("  %-46s %12s  (%s)\n", row.label, "-", errors_[row.key].c_str());
      else
        std::printf("  %-46s %12.0f\n", row.label, Get(row.key));
    }
    ratio("dirty / full, 1024 x 768", "dirty1024", "full1024", "");
    ratio("dirty / full, 3840 x 2160", "dirty4k", "full4k", "");
    ratio("dirty / floor, 1024 x 768", "dirty1024", "floor", "(floor: sampled frames, clear + opaque bytes)");
    if (Get("dirty1024") > 0 && Get("full1024") > 0)
      std::printf("frame 1024x768: dirty/full CPU %.2f (goal <= 0.80)\n", Get("dirty1024") / Get("full1024"));
    if (Get("dirty4k") > 0 && Get("dirty1024") > 0)
      std::printf("frame 3840x2160/1024x768: dirty CPU %.2f (goal <= 1.10)\n", Get("dirty4k") / Get("dirty1024"));
    if (Get("dirty1024") > 0 || Get("dirty4k") > 0) {
      std::printf("\n  the dirty-rectangle frame touches, per frame on average:\n");
      for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{3840, 2160}}) {
        const Touched t = Touch(w, h);
        const std::string size = std::to_string(w) + " x " + std::to_string(h) + ":";
        std::printf("  %-12s %6.0f pixels in %5.0f rows, %4.0f pages of 4 KiB, %4.0f of them not the"
                    " frame before's\n",
                    size.c_str(), t.pixels, t.rows, t.pages, t.newPages);
      }
    }
    std::printf("\n");
    ratio("SDL2 / ours", "sdl2", "ours", "");
    ratio("Allegro 4 / ours", "allegro4", "ours", "");
    ratio("SDL2 / literal", "sdl2", "literal", "");
    ratio("Allegro4/literal", "allegro4", "literal", "");
    std::fflush(stdout);
  }

 private:
  double Get(const std::string& k) const { return ns_.count(k) ? ns_.at(k) : 0.0; }
  std::map<std::string, double> ns_;
  std::map<std::string, bool> medians_;
  std::map<std::string, std::string> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const auto& [name, fn] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"literal", Literal}, {"ours", Ours}, {"sdl2", Sdl2}, {"allegro4", Allegro4}, {"floor", Floor},
           {"clear", ClearOnly}, {"dirty1024", Dirty1024}, {"full1024", Full1024}, {"dirty4k", Dirty4K},
           {"full4k", Full4K}}) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kNanosecond);
    if (std::strncmp(name, "dirty", 5) == 0 || std::strncmp(name, "full", 4) == 0) b->Iterations(kConsecutiveFrames);
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PatFreeFrom(0);
  return 0;
}
