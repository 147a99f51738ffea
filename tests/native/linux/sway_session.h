// A private headless sway for the Wayland tests: sway refuses to run as
// root, so it runs as nobody, with a runtime folder of its own owned by
// nobody and a minimal configuration (a solid background, so that the
// desktop showing through is seen). Clients (the hack, grim, wtype,
// swaymsg) run as this user and reach it through that folder. Stopped by
// its id.
#pragma once

#include <dirent.h>
#include <pwd.h>

#include "hack_harness.h"

namespace hack {

// The desktop's background colour in the tests' sway.
constexpr uint8_t kDesktopRgb[3] = {0x20, 0x40, 0x60};

// Runs a program to its end with the given environment; its stdout, or
// "" when it fails.
inline std::string Output(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& dir, int ms = 20000) {
  static int n = 0;
  const std::string base = dir + "/run" + std::to_string(++n);
  Child c(args, env, base + ".out", base + ".err");
  if (!c.Wait(ms) || c.Status() != 0) return "";
  return ReadFile(base + ".out");
}

class Sway {
 public:
  // A session with `outputs` headless outputs, each set by `setup`
  // ("NAME resolution WxH position X Y scale S" lines for swaymsg output).
  Sway(int outputs, const std::vector<std::string>& setup) {
    dir_ = TempDir();
    chmod(dir_.c_str(), 0755);
    runtime_ = dir_ + "/run";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || mkdir(runtime_.c_str(), 0700) != 0 || chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      return;
    const std::string config = dir_ + "/config";
    {
      std::ofstream c(config);
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", kDesktopRgb[0], kDesktopRgb[1], kDesktopRgb[2]);
      c << "output * bg " << colour << " solid_color\n";
    }
    chmod(config.c_str(), 0644);
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 "/usr/bin/sway", "-c", config},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_,
                                 "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                 "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)},
        dir_ + "/sway.out", dir_ + "/sway.err");
    // The sockets, then the outputs as set up.
    ready_ = WaitFor(20000, [&] { return (!Socket("wayland-").empty() && !Socket("sway-ipc.").empty()) ||
                                         !server_->Running(); }) &&
             server_->Running();
    if (!ready_) return;
    display_ = Socket("wayland-");
    ipc_ = runtime_ + "/" + Socket("sway-ipc.");
    for (const std::string& s : setup) ready_ = ready_ && Msg("output " + s).find("true") != std::string::npos;
    ready_ = ready_ && WaitFor(20000, [&] { return Outputs() == outputs; });
  }
  ~Sway() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    server_->Wait(5000);
  }
  bool Ready() const { return ready_; }
  const std::string& Dir() const { return dir_; }
  std::string Log() const { return ReadFile(dir_ + "/sway.err"); }

  // The environment of a client of this session: no X display.
  std::vector<std::string> Env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> env;
    if (std::none_of(extra.begin(), extra.end(), [](const std::string& e) { return e.rfind("XDG_CACHE_HOME=", 0) == 0; }))
      extra.push_back("XDG_CACHE_HOME=" MIPO_TEST_CACHE);
    extra.push_back("WAYLAND_DISPLAY=" + display_);
    extra.push_back("XDG_RUNTIME_DIR=" + runtime_);
    extra.push_back("SWAYSOCK=" + ipc_);
    extra.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" MIPO_LSAN_SUPPRESSIONS);
    const char* drop[] = {"DISPLAY=", "XSCREENSAVER_WINDOW=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                          "SWAYSOCK=", "XDG_CACHE_HOME="};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (std::none_of(std::begin(drop), std::end(drop), [&](const char* d) { return v.rfind(d, 0) == 0; }))
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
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
  // What output `name` shows, read back through grim.
  Rgb Shot(const std::string& name) const {
    const std::string path = dir_ + "/shot-" + name + ".ppm";
    unlink(path.c_str());
    if (Output({"/usr/bin/grim", "-t", "ppm", "-o", name, path}, Env(), dir_).empty() &&
        access(path.c_str(), F_OK) != 0)
      return Rgb{};
    return ReadPpm(path);
  }

 private:
  // The name of the runtime folder's socket starting with `prefix`.
  std::string Socket(const std::string& prefix) const {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(runtime_.c_str()), closedir);
    while (dirent* e = d ? readdir(d.get()) : nullptr) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) return name;
    }
    return "";
  }
  std::string dir_, runtime_, display_, ipc_;
  std::unique_ptr<Child> server_;
  bool ready_ = false;
};

// The hack as a client of the session.
inline std::unique_ptr<Child> StartWaylandHack(const Sway& s, std::vector<std::string> args,
                                               std::vector<std::string> env = {}) {
  args.insert(args.begin(), HackPath());
  static int n = 0;
  const std::string base = s.Dir() + "/hack" + std::to_string(++n);
  return std::make_unique<Child>(args, s.Env(env), base + ".out", base + ".err");
}

// Share of the picture's pixels in the desktop's colour.
inline double DesktopShare(const Rgb& shot) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < shot.bytes.size(); i += 3)
    n += std::equal(kDesktopRgb, kDesktopRgb + 3, &shot.bytes[i]);
  return shot.bytes.empty() ? 1.0 : static_cast<double>(n) / (shot.bytes.size() / 3);
}

// Whether a picture shows both corner decorations of a scene `width` wide
// at whole-pixel scale 1.
inline bool CornersShown(const Rgb& shot, int width) {
  return shot.width > 0 && PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99 &&
         PatternShown(shot, kPatRightCorner, width - 280, 0) > 0.99;
}

}  // namespace hack
