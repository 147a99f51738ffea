// One saver frame drawn by our PatBlit, by SDL2's RLE colour-key blits, by
// Allegro 4's RLE sprites, and the floor: memcpy of exactly the frame's
// opaque bytes. Prints ns per frame for each and our ratios to the others.
#include <SDL.h>
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "patterns/pat_blit.h"
#include "patterns/pattern_table.h"
#include "scene_frame.h"

namespace {

using namespace bench;

struct Scene {
  std::vector<DarImage> images = SceneImages();
  std::vector<Draw> draws = SceneDraws();
  DarPalette palette{};
  Scene() {
    for (int i = 0; i < 256; ++i)
      palette[i] = DarColour{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
  }
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

void Ours(benchmark::State& state) {
  const Scene& scene = TheScene();
  std::vector<uint8_t> archive = DarWriteArchive(scene.palette, scene.images);
  PatFreeFrom(0);
  if (PatEntryDARImage(0, kSpriteCount, kPatKindResource, archive.data()) != kSpriteCount) {
    state.SkipWithError("registration failed");
    return;
  }
  // A bottom-up 8-bit buffer, as a DIB section is.
  std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0);
  SurfaceView view{kFrameWidth, kFrameHeight, frame.data(), (kFrameHeight - 1) * kFrameWidth, -kFrameWidth,
                   0, 0, kFrameWidth, kFrameHeight};
  std::vector<DrawRequest> requests;
  for (const Draw& d : scene.draws) {
    DrawRequest r{};
    r.pattern = static_cast<uint32_t>(d.sprite);
    r.x = d.x;
    r.y = d.y;
    requests.push_back(r);
  }
  for (auto _ : state) {
    for (const DrawRequest& r : requests) PatBlit(view, r);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  PatFreeFrom(0);
}

void Sdl2(benchmark::State& state) {
  const Scene& scene = TheScene();
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = SDL_Color{scene.palette[i].red, scene.palette[i].green, scene.palette[i].blue, 255};
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth, kFrameHeight, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_SetPaletteColors(frame->format->palette, colours, 0, 256);
  std::vector<SDL_Surface*> sprites;
  for (const DarImage& im : scene.images) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, im.width, im.height, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
    for (int y = 0; y < im.height; ++y)
      std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &im.pixels[static_cast<size_t>(y) * im.width],
                  im.width);
    SDL_SetColorKey(s, SDL_TRUE, kClear);
    SDL_SetSurfaceRLE(s, 1);
    SDL_Rect at{0, 0, 0, 0};
    SDL_BlitSurface(s, nullptr, frame, &at);  // encodes the RLE form once
    sprites.push_back(s);
  }
  for (auto _ : state) {
    for (const Draw& d : scene.draws) {
      SDL_Rect at{d.x, d.y, 0, 0};
      SDL_BlitSurface(sprites[d.sprite], nullptr, frame, &at);
    }
    benchmark::DoNotOptimize(frame->pixels);
    benchmark::ClobberMemory();
  }
  for (SDL_Surface* s : sprites) SDL_FreeSurface(s);
  SDL_FreeSurface(frame);
}

void Allegro4(benchmark::State& state) {
  const Scene& scene = TheScene();
  static const bool ready = install_allegro(SYSTEM_NONE, &errno, nullptr) == 0;
  if (!ready) {
    state.SkipWithError("install_allegro failed");
    return;
  }
  BITMAP* frame = create_bitmap_ex(8, kFrameWidth, kFrameHeight);
  clear_to_color(frame, 0);
  std::vector<RLE_SPRITE*> sprites;
  for (const DarImage& im : scene.images) {
    // Allegro's 8-bit mask colour is 0; our transparent index maps onto it.
    BITMAP* b = create_bitmap_ex(8, im.width, im.height);
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const uint8_t c = im.pixels[static_cast<size_t>(y) * im.width + x];
        b->line[y][x] = c == kClear ? 0 : c;
      }
    sprites.push_back(get_rle_sprite(b));
    destroy_bitmap(b);
  }
  for (auto _ : state) {
    for (const Draw& d : scene.draws) draw_rle_sprite(frame, sprites[d.sprite], d.x, d.y);
    benchmark::DoNotOptimize(frame->line[0]);
    benchmark::ClobberMemory();
  }
  for (RLE_SPRITE* s : sprites) destroy_rle_sprite(s);
  destroy_bitmap(frame);
}

// The floor: per draw, one memcpy of exactly the opaque bytes that draw
// writes (clipped to the frame), from the sprite's packed pixels into the
// frame.
void Floor(benchmark::State& state) {
  const Scene& scene = TheScene();
  std::vector<std::vector<uint8_t>> packed;
  for (const DarImage& im : scene.images) {
    std::vector<uint8_t> p;
    for (uint8_t c : im.pixels)
      if (c != kClear) p.push_back(c);
    packed.push_back(p);
  }
  struct Copy {
    const uint8_t* from;
    size_t offset, bytes;
  };
  std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0);
  std::vector<Copy> copies;
  size_t total = 0;
  for (const Draw& d : scene.draws) {
    const DarImage& im = scene.images[d.sprite];
    size_t bytes = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x)
        if (im.pixels[static_cast<size_t>(y) * im.width + x] != kClear && d.x + x >= 0 && d.x + x < kFrameWidth &&
            d.y + y >= 0 && d.y + y < kFrameHeight)
          ++bytes;
    const long start = std::max(0L, std::min<long>(static_cast<long>(d.y) * kFrameWidth + d.x,
                                                   static_cast<long>(frame.size() - bytes)));
    copies.push_back({packed[d.sprite].data(), static_cast<size_t>(start), bytes});
    total += bytes;
  }
  for (auto _ : state) {
    for (const Copy& c : copies) std::memcpy(frame.data() + c.offset, c.from, c.bytes);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.counters["opaque_bytes"] = static_cast<double>(total);
}

BENCHMARK(Ours)->Name("frame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Sdl2)->Name("frame/sdl2")->Unit(benchmark::kMicrosecond);
BENCHMARK(Allegro4)->Name("frame/allegro4")->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor)->Name("frame/floor")->Unit(benchmark::kMicrosecond);

// Console output plus the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // CPU time (the machine may be shared): the median of repetitions when
    // there are some, else the single run.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.function_name)))
        ns_[r.run_name.function_name] = r.GetAdjustedCPUTime() * 1000.0;  // reported in us
      if (median) medians_[r.run_name.function_name] = true;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto get = [&](const char* n) { return ns_.count(n) ? ns_[n] : 0.0; };
    const double ours = get("frame/ours");
    std::printf("\nCPU ns per frame: ours %.0f, SDL2 %.0f, Allegro 4 %.0f, floor %.0f\n", ours, get("frame/sdl2"),
                get("frame/allegro4"), get("frame/floor"));
    for (const char* peer : {"frame/sdl2", "frame/allegro4", "frame/floor"})
      if (get(peer) > 0) std::printf("ours/%s = %.3f\n", peer + 6, ours / get(peer));
  }

 private:
  std::map<std::string, double> ns_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
