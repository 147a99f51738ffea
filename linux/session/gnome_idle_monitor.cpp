// GNOME's word that the session is idle: mutter offers no idle protocol to
// Wayland clients, but its IdleMonitor on the session bus fires a watch
// once the session has had no input for the watch's time (again after each
// time input comes), and a user-active watch, once, at the next input.
#include <systemd/sd-bus.h>

#include "idle_watch.h"
#include "session_bus.h"

namespace {

constexpr char kService[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char kInterface[] = "org.gnome.Mutter.IdleMonitor";
constexpr uint64_t kCallTimeoutUs = 5000000;

class GnomeIdle : public IdleWatch {
 public:
  ~GnomeIdle() override {
    sd_bus_slot_unref(fired_);
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool Open(uint32_t ms);

  int Fd() const override { return sd_bus_get_fd(bus_); }
  short Events() const override { return static_cast<short>(sd_bus_get_events(bus_)); }
  // Messages read during a call wait in sd-bus's queue, not the socket's.
  bool Prepare() override {
    bool took = false;
    while (sd_bus_process(bus_, nullptr) > 0) took = true;
    sd_bus_flush(bus_);
    return took || wantActive_;
  }
  bool Handle(short revents) override;
  const char* Source() const override { return kService; }

  static int OnFired(sd_bus_message* m, void* data, sd_bus_error*);

 private:
  // Adds a watch (AddIdleWatch with its time, or AddUserActiveWatch); 0
  // when the monitor would not.
  uint32_t AddWatch(const char* method, const uint64_t* ms);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* fired_ = nullptr;
  uint32_t idleWatch_ = 0;
  uint32_t activeWatch_ = 0;
  bool wantActive_ = false;  // idle came: watch for the input that ends it
};

uint32_t GnomeIdle::AddWatch(const char* method, const uint64_t* ms) {
  uint32_t id = 0;
  if (!CallOnBus(bus_, kService, kPath, kInterface, method, ms ? 't' : 0, ms ? *ms : 0, 'u', &id, kCallTimeoutUs))
    return 0;
  return id;
}

int GnomeIdle::OnFired(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<GnomeIdle*>(data);
  uint32_t id = 0;
  if (sd_bus_message_read(m, "u", &id) < 0 || id == 0) return 0;
  if (id == self->idleWatch_) {
    self->idle_ = true;
    self->wantActive_ = true;
  } else if (id == self->activeWatch_) {
    self->idle_ = false;
    self->activeWatch_ = 0;  // fires once
  }
  return 0;
}

bool GnomeIdle::Open(uint32_t ms) {
  if (sd_bus_open_user(&bus_) < 0) return false;
  // Listening first: a watch may fire as soon as it is made. The monitor
  // sends the signal to the watch's owner alone, from its unique name,
  // which a match on the well-known name would not take.
  if (sd_bus_match_signal(bus_, &fired_, nullptr, kPath, kInterface, "WatchFired", OnFired, this) < 0)
    return false;
  const uint64_t interval = ms;
  idleWatch_ = AddWatch("AddIdleWatch", &interval);
  if (!idleWatch_) return false;
  // The watch fires when the idle time passes its interval: a session
  // idle for longer already (no input since it started) is idle now.
  uint64_t idleMs = 0;
  if (CallOnBus(bus_, kService, kPath, kInterface, "GetIdletime", 0, 0, 't', &idleMs, kCallTimeoutUs) &&
      idleMs >= interval) {
    idle_ = true;
    wantActive_ = true;
  }
  return true;
}

bool GnomeIdle::Handle(short revents) {
  if (revents & (POLLHUP | POLLERR)) return false;
  for (;;) {
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) return false;
    if (!wantActive_) return true;
    // The call may queue signals that came meanwhile: processed above in
    // the next round, since the socket will not tell of them again.
    wantActive_ = false;
    if (!activeWatch_) activeWatch_ = AddWatch("AddUserActiveWatch", nullptr);
  }
}

}  // namespace

std::unique_ptr<IdleWatch> GnomeIdleWatch(uint32_t ms) {
  auto watch = std::make_unique<GnomeIdle>();
  if (!watch->Open(ms)) return nullptr;
  return watch;
}
