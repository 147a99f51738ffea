// The presentation floor of the hack: the least it must do each frame. An
// 8-bit picture of each output's size, and every 25 ms: clear the picture
// and put all of it on the output through the same display, colour mapping
// and image path as mipo-saver. Nothing is drawn. On X11 the root window;
// with -wayland the overlay on every output, whose whole buffer is damaged
// each frame (at most one frame a compositor's frame callback, as the
// hack).
//
//   present_floor [SECONDS] [-no-shm] [-wayland]
//                               ends after SECONDS (default 60) or on
//                               SIGTERM; exit code 0.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "display_wayland.h"
#include "display_x11.h"
#include "hack_assets.h"
#include "hack_picture.h"
#include "scene/scene_art.h"
#include "scene/scene_constants.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  HackOptions options;
  options.target = HackTarget::Root;
  bool wayland = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-no-shm") == 0) options.shm = false;
    if (std::strcmp(argv[i], "-wayland") == 0) wayland = true;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  const uint8_t* colours = RegisterSceneArt(mipo_hack_dar);
  std::unique_ptr<HackDisplay> display;
  if (wayland) {
    display = std::make_unique<WaylandDisplay>();
  } else {
    display = std::make_unique<X11Display>();
  }
  const std::string error = display->Open(options);
  if (!colours || !error.empty()) {
    std::fprintf(stderr, "present_floor: %s\n", error.c_str());
    return 1;
  }
  display->SetColours(colours);
  std::vector<uint8_t> picture;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  auto due = Clock::now();
  long frames = 0;
  while (!g_stop && Clock::now() < end && display->HandleEvents()) {
    const auto now = Clock::now();
    if (now < due) {
      display->Wait(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1);
      continue;
    }
    due += std::chrono::milliseconds(kFramePeriodMs);
    if (due < now) due = now;
    for (int i = 0; i < display->OutputCount(); ++i) {
      const HackOutput out = display->Output(i);
      if (!display->Ready(i)) continue;
      picture.resize(static_cast<size_t>(out.width) * out.height);
      std::memset(picture.data(), 0, picture.size());
      const SurfaceRect whole{0, 0, out.width, out.height};
      display->Put(i, picture.data(), out.width, &whole, 1, 0, 0, 1);
      display->EndFrame(i);
    }
    ++frames;
  }
  std::printf("frames %ld\n", frames);
  return 0;
}
