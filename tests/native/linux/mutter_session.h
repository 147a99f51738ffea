// A private headless mutter (the compositor of GNOME) as the tests'
// desktop: virtual monitors, a session bus of its own (mutter will not
// start without one), keys through its RemoteDesktop interface, and
// screenshots through its ScreenCast interface, whose frames come through a
// PipeWire of the session's own (started with the first screenshot, with
// WirePlumber to connect the stream). Everything stopped by its id.
#pragma once

#include <linux/input-event-codes.h>

#include "session_bus.h"
#include "wayland_session.h"

namespace hack {

class Mutter : public WaylandSession {
 public:
  // One virtual monitor for each size ("1024x768"), named Meta-0, Meta-1, …
  // from the left.
  explicit Mutter(const std::vector<std::string>& monitors) {
    if (!StartBus()) return;
    std::vector<std::string> args{"/usr/bin/mutter", "--headless", "--wayland", "--no-x11", "--wayland-display",
                                  "wayland-mipo"};
    for (const std::string& m : monitors) args.insert(args.end(), {"--virtual-monitor", m});
    if (!StartServer(args, {"PATH=/usr/bin:/bin", "GSETTINGS_BACKEND=memory", "XDG_CONFIG_HOME=" + dir_ + "/config"}))
      return;
    client_ = std::make_unique<BusClient>(busAddress_);
    ready_ = WaitFor(20000, [&] {
      return (client_->HasOwner("org.gnome.Mutter.RemoteDesktop") && client_->HasOwner("org.gnome.Mutter.ScreenCast")) ||
             !server_->Running();
    }) && server_->Running();
  }
  ~Mutter() override {
    client_.reset();  // mutter ends the sessions of a client that left
    for (std::unique_ptr<Child>* c : {&wireplumber_, &pipewire_}) {
      if (!*c) continue;
      (*c)->Signal(SIGTERM);
      (*c)->Wait(5000);
      c->reset();
    }
  }

  // Types the key (an evdev code) four times a second until done() or ms
  // have passed; done()'s last answer. The seat gains its keyboard with the
  // first key, which then comes as a release only.
  template <class Pred>
  bool TypeUntil(int key, int ms, Pred done) {
    if (remote_.empty()) {
      remote_ = CallForPath("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", "");
      if (remote_.empty() || !CallSession(remote_, "org.gnome.Mutter.RemoteDesktop.Session", "Start")) return false;
    }
    return WaitFor(ms, [&] {
      for (int pressed : {1, 0})
        if (sd_bus_call_method(client_->Get(), "org.gnome.Mutter.RemoteDesktop", remote_.c_str(),
                               "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode", nullptr, nullptr,
                               "ub", static_cast<uint32_t>(key), pressed) < 0)
          return false;
      return WaitFor(250, done);
    });
  }

  // What monitor `connector` shows, w x h: one frame of a screen cast of
  // it. Empty when there is none.
  Rgb Shot(const std::string& connector, int w, int h) {
    if (!client_ || !StartPipeWire()) return Rgb{};
    sd_bus* bus = client_->Get();
    sd_bus_message* reply = nullptr;
    std::string session;
    if (sd_bus_call_method(bus, "org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                           "org.gnome.Mutter.ScreenCast", "CreateSession", nullptr, &reply, "a{sv}", 0) >= 0)
      session = ReadPath(reply);
    reply = sd_bus_message_unref(reply);
    if (session.empty()) return Rgb{};
    std::string stream;
    if (sd_bus_call_method(bus, "org.gnome.Mutter.ScreenCast", session.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                           "RecordMonitor", nullptr, &reply, "sa{sv}", connector.c_str(), 1, "cursor-mode", "u",
                           0u) >= 0)
      stream = ReadPath(reply);
    reply = sd_bus_message_unref(reply);
    uint32_t node = 0;
    bool added = false;
    sd_bus_slot* slot = nullptr;
    auto onAdded = [](sd_bus_message* m, void* data, sd_bus_error*) {
      auto* got = static_cast<std::pair<uint32_t*, bool*>*>(data);
      *got->second = sd_bus_message_read(m, "u", got->first) >= 0;
      return 0;
    };
    std::pair<uint32_t*, bool*> got{&node, &added};
    Rgb shot;
    if (!stream.empty() &&
        sd_bus_match_signal(bus, &slot, "org.gnome.Mutter.ScreenCast", stream.c_str(),
                            "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", onAdded, &got) >= 0 &&
        CallSession(session, "org.gnome.Mutter.ScreenCast.Session", "Start") &&
        WaitFor(10000, [&] {
          client_->Pump(20);
          return added;
        })) {
      const std::string file = dir_ + "/cast-" + connector + ".rgb";
      unlink(file.c_str());
      Output({"/usr/bin/gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(node), "num-buffers=1", "!",
              "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + file},
             Env({"GST_REGISTRY=" MIPO_TEST_CACHE "/gst-registry.bin"}), dir_);
      const std::string data = ReadFile(file);
      if (data.size() == static_cast<size_t>(w) * h * 3) {
        shot.width = w;
        shot.height = h;
        shot.bytes.assign(data.begin(), data.end());
      }
    }
    sd_bus_slot_unref(slot);
    CallSession(session, "org.gnome.Mutter.ScreenCast.Session", "Stop");
    return shot;
  }

 private:
  static std::string ReadPath(sd_bus_message* reply) {
    const char* path = nullptr;
    return reply && sd_bus_message_read(reply, "o", &path) >= 0 && path ? path : "";
  }
  // A call without arguments that answers with an object path.
  std::string CallForPath(const char* object, const char* interface, const char* method, const char* signature) {
    sd_bus_message* reply = nullptr;
    std::string path;
    if (sd_bus_call_method(client_->Get(), interface, object, interface, method, nullptr, &reply, signature) >= 0)
      path = ReadPath(reply);
    sd_bus_message_unref(reply);
    return path;
  }
  bool CallSession(const std::string& session, const char* interface, const char* method) {
    const char* service = std::string(interface).find("RemoteDesktop") != std::string::npos
                              ? "org.gnome.Mutter.RemoteDesktop"
                              : "org.gnome.Mutter.ScreenCast";
    return sd_bus_call_method(client_->Get(), service, session.c_str(), interface, method, nullptr, nullptr, "") >= 0;
  }
  // The session's PipeWire and WirePlumber, once.
  bool StartPipeWire() {
    if (pipewire_) return pipewire_->Running() && wireplumber_->Running();
    const std::vector<std::string> env = Env({"HOME=" + runtime_, "XDG_CONFIG_HOME=" + dir_ + "/config",
                                              "XDG_STATE_HOME=" + dir_ + "/state"});
    pipewire_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/pipewire"}, env, dir_ + "/pipewire.out",
                                        dir_ + "/pipewire.err");
    if (!WaitFor(10000, [&] { return !Socket("pipewire-0").empty() || !pipewire_->Running(); })) return false;
    wireplumber_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/wireplumber"}, env,
                                           dir_ + "/wireplumber.out", dir_ + "/wireplumber.err");
    return pipewire_->Running() && wireplumber_->Running();
  }

  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Child> pipewire_, wireplumber_;
  std::string remote_;
};

}  // namespace hack
