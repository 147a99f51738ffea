// What every private Wayland test session shares, whichever compositor
// runs it: a scratch folder, a runtime folder of its own (the compositor's
// socket is there, and nothing of the machine's own session), when the
// compositor wants one a session bus of its own (a dbus-daemon with no
// service to start, so nothing else joins it), and the environment of its
// clients. The compositor and the bus are stopped by their ids.
#pragma once

#include <dirent.h>
#include <pwd.h>

#include "hack_harness.h"

namespace hack {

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

class WaylandSession {
 public:
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;
  virtual ~WaylandSession() {
    for (std::unique_ptr<Child>* c : {&server_, &bus_}) {
      if (!*c) continue;
      (*c)->Signal(SIGTERM);
      (*c)->Wait(5000);
      c->reset();  // killed outright if it is still there
    }
  }
  bool Ready() const { return ready_; }
  const std::string& Dir() const { return dir_; }
  const std::string& Runtime() const { return runtime_; }
  // The session bus's address; "" when the session has none.
  const std::string& Bus() const { return busAddress_; }
  pid_t ServerPid() const { return server_ ? server_->Pid() : 0; }
  std::string Log() const { return ReadFile(dir_ + "/server.out") + ReadFile(dir_ + "/server.err"); }

  // The environment of a client of this session: its display, runtime
  // folder and bus, no X display, and the tests' music cache unless `extra`
  // names another.
  std::vector<std::string> Env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> env;
    if (std::none_of(extra.begin(), extra.end(), [](const std::string& e) { return e.rfind("XDG_CACHE_HOME=", 0) == 0; }))
      extra.push_back("XDG_CACHE_HOME=" MIPO_TEST_CACHE);
    extra.push_back("WAYLAND_DISPLAY=" + display_);
    extra.push_back("XDG_RUNTIME_DIR=" + runtime_);
    if (!busAddress_.empty()) extra.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    extra.insert(extra.end(), clientEnv_.begin(), clientEnv_.end());
    extra.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" MIPO_LSAN_SUPPRESSIONS);
    const char* drop[] = {"DISPLAY=",  "XSCREENSAVER_WINDOW=",     "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                          "SWAYSOCK=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_CACHE_HOME=",  "XDG_CURRENT_DESKTOP=",
                          "XDG_SESSION_TYPE=", "DESKTOP_SESSION="};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (std::none_of(std::begin(drop), std::end(drop), [&](const char* d) { return v.rfind(d, 0) == 0; }) &&
          std::none_of(extra.begin(), extra.end(),
                       [&](const std::string& x) { return v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0; }))
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

 protected:
  // A session whose runtime folder belongs to `owner` (nullptr: this
  // user), who runs the compositor.
  explicit WaylandSession(const char* owner = nullptr) {
    dir_ = TempDir();
    chmod(dir_.c_str(), 0755);
    runtime_ = dir_ + "/run";
    if (mkdir(runtime_.c_str(), 0700) != 0) return;
    if (owner) {
      const passwd* pw = getpwnam(owner);
      if (!pw || chown(runtime_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
    }
    made_ = true;
  }

  // A session bus of its own, open to every user of the test (the
  // compositor may run as another); true when it answers.
  bool StartBus() {
    const std::string socket = runtime_ + "/bus", config = dir_ + "/bus.conf";
    {
      std::ofstream c(config);
      c << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket
        << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, dir_ + "/bus.out", dir_ + "/bus.err");
    if (!WaitFor(10000, [&] { return access(socket.c_str(), F_OK) == 0 || !bus_->Running(); }) || !bus_->Running())
      return false;
    busAddress_ = "unix:path=" + socket;
    return true;
  }

  // Starts the compositor and waits for its socket "wayland-…" in the
  // runtime folder (and those `also` names); false when it ended first.
  bool StartServer(const std::vector<std::string>& args, std::vector<std::string> env,
                   const std::vector<std::string>& also = {}) {
    if (!made_) return false;
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    env.push_back("HOME=" + runtime_);
    if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    server_ = std::make_unique<Child>(args, env, dir_ + "/server.out", dir_ + "/server.err");
    auto all = [&] {
      if (Socket("wayland-").empty()) return false;
      return std::all_of(also.begin(), also.end(), [&](const std::string& p) { return !Socket(p).empty(); });
    };
    if (!WaitFor(30000, [&] { return all() || !server_->Running(); }) || !server_->Running()) return false;
    display_ = Socket("wayland-");
    return true;
  }

  // The name of the runtime folder's entry starting with `prefix` (not a
  // lock file).
  std::string Socket(const std::string& prefix) const {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(runtime_.c_str()), closedir);
    while (dirent* e = d ? readdir(d.get()) : nullptr) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) return name;
    }
    return "";
  }

  std::string dir_, runtime_, display_, busAddress_;
  std::vector<std::string> clientEnv_;  // more for the clients ("NAME=value")
  std::unique_ptr<Child> bus_, server_;
  bool made_ = false, ready_ = false;
};

// What output `name` of a wlroots compositor shows, read back through
// grim (wlroots' screen copy); empty when there is none.
inline Rgb GrimShot(const WaylandSession& s, const std::string& name) {
  const std::string path = s.Dir() + "/shot-" + name + ".ppm";
  unlink(path.c_str());
  Output({"/usr/bin/grim", "-t", "ppm", "-o", name, path}, s.Env(), s.Dir());
  return ReadPpm(path);
}

// The hack as a client of the session.
inline std::unique_ptr<Child> StartWaylandHack(const WaylandSession& s, std::vector<std::string> args,
                                               std::vector<std::string> env = {}) {
  args.insert(args.begin(), HackPath());
  static int n = 0;
  const std::string base = s.Dir() + "/hack" + std::to_string(++n);
  return std::make_unique<Child>(args, s.Env(env), base + ".out", base + ".err");
}

}  // namespace hack
