// A private headless KWin (the compositor of KDE Plasma), as the tests'
// desktop: its virtual back end with outputs side by side, a session bus of
// its own (KWin offers its screenshots there), screenshots through its
// ScreenShot2 interface and keys through its fake input, both allowed to
// any client by KWin's switches for tests. Debian's kwin_wayland carries a
// file capability that cannot be granted here (exec fails), so a copy of
// it, which has none, runs. Stopped by its id.
#pragma once

#include <fcntl.h>
#include <linux/input-event-codes.h>

#include <thread>

#include "session_bus.h"
#include "wayland_session.h"

namespace hack {

class KWin : public WaylandSession {
 public:
  // QPainter composites cheaply; screenshots need OpenGL (Mesa's software
  // renderer here).
  enum Compositing { kQPainter, kOpenGL };

  // `outputs` outputs of w x h, side by side from the left.
  KWin(int outputs, Compositing compositing, int w = 1024, int h = 768) {
    const std::string binary = dir_ + "/kwin_wayland";
    {
      std::ifstream from("/usr/bin/kwin_wayland", std::ios::binary);
      std::ofstream to(binary, std::ios::binary);
      to << from.rdbuf();
      if (!from || !to) return;
    }
    if (chmod(binary.c_str(), 0755) != 0 || !StartBus()) return;
    if (!StartServer({binary, "--virtual", "--width", std::to_string(w), "--height", std::to_string(h),
                      "--output-count", std::to_string(outputs), "--socket", "wayland-mipo", "--no-lockscreen",
                      "--no-global-shortcuts", "--no-kactivities"},
                     {"PATH=/usr/bin:/bin", compositing == kOpenGL ? "KWIN_COMPOSE=O2" : "KWIN_COMPOSE=Q",
                      "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                      "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_DATA_HOME=" + dir_ + "/data"}))
      return;
    client_ = std::make_unique<BusClient>(busAddress_);
    // The screenshots come with an effect, loaded a moment later.
    const char* service = compositing == kOpenGL ? "org.kde.KWin.ScreenShot2" : "org.kde.KWin";
    ready_ = WaitFor(20000, [&] { return client_->HasOwner(service) || !server_->Running(); }) && server_->Running();
  }
  ~KWin() override { client_.reset(); }

  // What output `name` ("Virtual-0", "Virtual-1", …) shows; empty when
  // KWin gives no picture (it does only when compositing with OpenGL).
  Rgb Shot(const std::string& name) const {
    int fds[2];
    if (!client_ || pipe2(fds, O_CLOEXEC) != 0) return Rgb{};
    // KWin writes the picture into the pipe while the call is answered:
    // read it at the same time, or a full pipe stops both.
    std::string data;
    std::thread reader([&] {
      char buf[65536];
      for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
    });
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(client_->Get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                     "org.kde.KWin.ScreenShot2", "CaptureScreen", nullptr, &reply, "sa{sv}h",
                                     name.c_str(), 0, fds[1]);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    if (r < 0) return Rgb{};
    std::map<std::string, double> info = ReadNumbers(reply);
    sd_bus_message_unref(reply);
    Rgb shot;
    shot.width = static_cast<int>(info["width"]);
    shot.height = static_cast<int>(info["height"]);
    const size_t stride = static_cast<size_t>(info["stride"]);
    // QImage's formats: 4-6 hold 32-bit 0xAARRGGBB words (little-endian:
    // B, G, R, A in memory), 16-18 R, G, B, A bytes.
    const int format = static_cast<int>(info["format"]);
    const bool bgra = format >= 4 && format <= 6, rgba = format >= 16 && format <= 18;
    if (shot.width <= 0 || shot.height <= 0 || (!bgra && !rgba) || stride < shot.width * 4u ||
        data.size() < stride * shot.height)
      return Rgb{};
    shot.bytes.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data()) + y * stride + x * 4;
        uint8_t* q = &shot.bytes[(static_cast<size_t>(y) * shot.width + x) * 3];
        q[0] = bgra ? p[2] : p[0];
        q[1] = p[1];
        q[2] = bgra ? p[0] : p[2];
      }
    return shot;
  }

  // Types the key (an evdev code) four times a second until done() or ms
  // have passed; done()'s last answer. The seat has a keyboard only while
  // the typing client is there, and the first key may come before a client
  // has taken it.
  template <class Pred>
  bool TypeUntil(int key, int ms, Pred done) const {
    static int n = 0;
    const std::string base = dir_ + "/type" + std::to_string(++n);
    Child typing({MIPO_KWIN_FAKE_KEY, std::to_string(key)}, Env(), base + ".out", base + ".err");
    const bool ok = WaitFor(ms, [&] { return done() || !typing.Running(); }) && done();
    typing.Signal(SIGTERM);
    typing.Wait(5000);
    return ok;
  }

 private:
  std::unique_ptr<BusClient> client_;
};

}  // namespace hack
