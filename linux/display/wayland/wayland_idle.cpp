// The compositor's word that the session is idle: a connection of its own
// (the saver's surfaces come and go on another, while it shows), the first
// seat, and one idle notification on it, from ext_idle_notifier_v1 where
// the compositor has it, else from KDE's org_kde_kwin_idle (sway before
// 1.8). Either honours what inhibits idle (zwp_idle_inhibitor_v1: a video
// playing): the compositor then sends no idle at all.
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "ext-idle-notify-v1-client.h"
#include "idle-client.h"
#include "idle_watch.h"

namespace {

// Keeps idle_ in step with the compositor's idle and resumed events. Open learns the globals in
// one round trip, then asks for a notification of ms_ milliseconds and makes a second. From then
// on the caller repeats a fixed cycle: Prepare, a poll on Fd, then Handle with the result.
// reading_ carries the announced read from Prepare to Handle, which must either perform it or
// cancel it.
class WaylandIdle : public IdleWatch {
 public:
  explicit WaylandIdle(uint32_t ms) : ms_(ms) {}
  ~WaylandIdle() override;
  // Connects and asks for the notification; false when there is none.
  bool Open();

  int Fd() const override { return wl_display_get_fd(display_); }
  bool Prepare() override;
  bool Handle(short revents) override;
  bool Reached() const { return display_ != nullptr; }
  const char* Source() const override { return ext_ ? "ext_idle_notifier_v1" : "org_kde_kwin_idle"; }

  void OnGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void OnIdle(bool idle) { idle_ = idle; }

 private:
  uint32_t ms_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* ext_ = nullptr;
  ext_idle_notification_v1* extNotice_ = nullptr;
  org_kde_kwin_idle* kde_ = nullptr;
  org_kde_kwin_idle_timeout* kdeNotice_ = nullptr;
  bool reading_ = false;
};

WaylandIdle* Self(void* data) { return static_cast<WaylandIdle*>(data); }

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  Self(data)->OnGlobal(registry, name, interface, version);
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void ExtIdled(void* data, ext_idle_notification_v1*) { Self(data)->OnIdle(true); }
void ExtResumed(void* data, ext_idle_notification_v1*) { Self(data)->OnIdle(false); }
const ext_idle_notification_v1_listener kExtListener = {ExtIdled, ExtResumed};

void KdeIdle(void* data, org_kde_kwin_idle_timeout*) { Self(data)->OnIdle(true); }
void KdeResumed(void* data, org_kde_kwin_idle_timeout*) { Self(data)->OnIdle(false); }
const org_kde_kwin_idle_timeout_listener kKdeListener = {KdeIdle, KdeResumed};

void WaylandIdle::OnGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  // The first seat announced is kept. A later one fails this test and matches neither name below,
  // so it is passed over. Version 1 is enough for all three.
  if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
    ext_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
    kde_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
  }
}

bool WaylandIdle::Open() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // Globals are announced as events, so seat_, ext_ and kde_ stay null until this round trip has
  // run OnGlobal for them.
  if (wl_display_roundtrip(display_) < 0 || !seat_) return false;
  if (ext_) {
    extNotice_ = ext_idle_notifier_v1_get_idle_notification(ext_, ms_, seat_);
    ext_idle_notification_v1_add_listener(extNotice_, &kExtListener, this);
  } else if (kde_) {
    kdeNotice_ = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, ms_);
    org_kde_kwin_idle_timeout_add_listener(kdeNotice_, &kKdeListener, this);
  } else {
    return false;
  }
  return wl_display_roundtrip(display_) >= 0;
}

WaylandIdle::~WaylandIdle() {
  // Open can stop at any stage, so each pointer is tested. An announced read is cancelled first,
  // and the connection goes last because the other objects live on it.
  if (reading_) wl_display_cancel_read(display_);
  if (extNotice_) ext_idle_notification_v1_destroy(extNotice_);
  if (kdeNotice_) org_kde_kwin_idle_timeout_release(kdeNotice_);
  if (ext_) ext_idle_notifier_v1_destroy(ext_);
  if (kde_) org_kde_kwin_idle_destroy(kde_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

bool WaylandIdle::Prepare() {
  bool took = false;
  // A read can't be announced while events wait in the queue, so they are dispatched until none is
  // left. The result tells the caller that some were handled and idle_ may have changed before it
  // sleeps.
  while (wl_display_prepare_read(display_) != 0) {
    const int n = wl_display_dispatch_pending(display_);
    if (n < 0) return true;  // broken: Handle says so
    took = took || n > 0;
  }
  reading_ = true;
  // Requests still buffered here must go out before the caller waits, or it could wait for answers
  // to something never sent.
  wl_display_flush(display_);
  return took;
}

bool WaylandIdle::Handle(short revents) {
  if (reading_) {
    // After a timeout revents is 0: the read is cancelled, nothing is dispatched and the
    // connection counts as alive.
    if (revents & POLLIN) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    reading_ = false;
  }
  // Reading only queues the events; their callbacks run here. The hang-up is tested afterwards, so
  // events that came with it are still delivered.
  if (wl_display_dispatch_pending(display_) < 0) return false;
  return !(revents & (POLLHUP | POLLERR)) && wl_display_get_error(display_) == 0;
}

}  // namespace

std::unique_ptr<IdleWatch> WaylandIdleWatch(uint32_t ms, bool* reached) {
  auto watch = std::make_unique<WaylandIdle>(ms);
  // A null result with *reached true means that a compositor answered but gave no notification;
  // with false there was no connection.
  const bool open = watch->Open();
  *reached = watch->Reached();
  if (!open) return nullptr;
  return watch;
}
