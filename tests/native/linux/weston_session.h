// A private headless weston (the reference compositor) as the tests'
// desktop: one output drawn by its GL renderer (Mesa's software one here;
// with pixman its screenshots of a client's window come out blank), its
// desktop shell, and its debugging switch on, which lets any client take
// screenshots (weston-screenshooter). Stopped by its id; its shell's helpers
// end with it.
#pragma once

#include "wayland_session.h"

namespace hack {

class Weston : public WaylandSession {
 public:
  Weston(int w, int h) {
    ready_ =
        StartServer({"/usr/bin/weston", "--backend=headless-backend.so", "--use-gl", "--width=" + std::to_string(w),
                     "--height=" + std::to_string(h), "--socket=wayland-mipo", "--debug", "--no-config"},
                    {"PATH=/usr/bin:/bin"});
  }

  // What the output shows, through weston-screenshooter (which saves a PNG
  // in its working folder); empty when there is none.
  Rgb Shot() const {
    static int n = 0;
    const std::string folder = dir_ + "/shot" + std::to_string(++n), ppm = folder + ".ppm";
    if (mkdir(folder.c_str(), 0700) != 0) return Rgb{};
    Output({"/bin/sh", "-c", "cd \"$1\" && exec /usr/bin/weston-screenshooter", "sh", folder}, Env(), dir_);
    const std::vector<std::string> names = Names(folder);
    if (names.size() != 1) return Rgb{};
    Output({"/usr/bin/convert", folder + "/" + names[0], "ppm:" + ppm}, Env(), dir_);
    return ReadPpm(ppm);
  }
};

}  // namespace hack
