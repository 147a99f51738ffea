// A private headless sway for the Wayland tests: sway refuses to run as
// root, so it runs as nobody, with a runtime folder of its own owned by
// nobody and a minimal configuration (a solid background, so that the
// desktop showing through is seen). Clients (the hack, grim, wtype,
// swaymsg) run as this user and reach it through that folder. Stopped by
// its id.
#pragma once

#include "wayland_session.h"

namespace hack {

// The desktop's background colour in the tests' sway.
constexpr uint8_t kDesktopRgb[3] = {0x20, 0x40, 0x60};

class Sway : public WaylandSession {
 public:
  // A session with `outputs` headless outputs, each set by `setup`
  // ("NAME resolution WxH position X Y scale S" lines for swaymsg output).
  Sway(int outputs, const std::vector<std::string>& setup) : WaylandSession("nobody") {
    const std::string config = dir_ + "/config";
    {
      std::ofstream c(config);
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", kDesktopRgb[0], kDesktopRgb[1], kDesktopRgb[2]);
      c << "output * bg " << colour << " solid_color\n";
    }
    chmod(config.c_str(), 0644);
    // The sockets, then the outputs as set up.
    if (!StartServer({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/sway",
                      "-c", config},
                     {"PATH=/usr/bin:/bin", "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                      "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)},
                     {"sway-ipc."}))
      return;
    clientEnv_.push_back("SWAYSOCK=" + runtime_ + "/" + Socket("sway-ipc."));
    ready_ = true;
    for (const std::string& s : setup) ready_ = ready_ && Msg("output " + s).find("true") != std::string::npos;
    ready_ = ready_ && WaitFor(20000, [&] { return Outputs() == outputs; });
  }

  std::string Msg(const std::string& command, const char* type = nullptr) const {
    std::vector<std::string> args{"/usr/bin/swaymsg"};
    if (type) args.insert(args.end(), {"-t", type});
    if (!command.empty()) args.push_back(command);
    return Output(args, Env(), dir_);
  }
  int Outputs() const {
    const std::string json = Msg("", "get_outputs");
    int n = 0;
    for (size_t at = json.find("\"name\": \"HEADLESS-"); at != std::string::npos;
         at = json.find("\"name\": \"HEADLESS-", at + 1))
      ++n;
    return n;
  }
  // What output `name` shows.
  Rgb Shot(const std::string& name) const { return GrimShot(*this, name); }
};

// Share of the picture's pixels in the desktop's colour.
inline double DesktopShare(const Rgb& shot) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < shot.bytes.size(); i += 3)
    n += std::equal(kDesktopRgb, kDesktopRgb + 3, &shot.bytes[i]);
  return shot.bytes.empty() ? 1.0 : static_cast<double>(n) / (shot.bytes.size() / 3);
}

}  // namespace hack
