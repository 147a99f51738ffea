// The presentation floor of the hack: the least it must do each frame. The
// root window of the display, an 8-bit picture of its size, and every 25 ms:
// clear the picture and put it on the screen through the same colour
// mapping and image path as mipo-saver (HackDisplay). Nothing is drawn.
//
//   present_floor_x11 [SECONDS] [-no-shm]   ends after SECONDS (default 60)
//                                           or on SIGTERM; exit code 0.
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "display_x11.h"
#include "hack_assets.h"
#include "hack_picture.h"
#include "scene/scene_constants.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  HackOptions options;
  options.target = HackTarget::Root;
  options.shm = !(argc > 2 && std::strcmp(argv[2], "-no-shm") == 0);
  signal(SIGTERM, OnSignal);
  const uint8_t* colours = RegisterSceneArt(mipo_hack_dar);
  HackDisplay display;
  const std::string error = display.Open(options);
  if (!colours || !error.empty()) {
    std::fprintf(stderr, "present_floor_x11: %s\n", error.c_str());
    return 1;
  }
  display.SetColours(colours);
  std::vector<uint8_t> picture;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  auto due = Clock::now();
  long frames = 0;
  while (!g_stop && Clock::now() < end && display.HandleEvents()) {
    std::this_thread::sleep_until(due);
    due += std::chrono::milliseconds(kFramePeriodMs);
    picture.resize(static_cast<size_t>(display.Width()) * display.Height());
    std::memset(picture.data(), 0, picture.size());
    const SurfaceRect whole{0, 0, display.Width(), display.Height()};
    display.Put(picture.data(), display.Width(), &whole, 1, 0, 0, 1);
    display.EndFrame();
    ++frames;
  }
  std::printf("frames %ld\n", frames);
  return 0;
}
