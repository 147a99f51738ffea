// What the resident saver (-idle) waits on: whether the session has had no
// input for a given time. The compositor tells it over Wayland
// (ext_idle_notifier_v1, or KDE's older org_kde_kwin_idle), or GNOME's
// IdleMonitor over the session bus; each is one implementation. A watch is
// a file descriptor to poll with the rest, so that the waiting process
// sleeps until something happens.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>

class IdleWatch {
 public:
  virtual ~IdleWatch() = default;

  // The descriptor to poll and the events to poll it for; Prepare()
  // first, Handle() after (also when nothing came).
  virtual int Fd() const = 0;
  virtual short Events() const { return POLLIN; }
  // Takes in what was already read (then the caller must not sleep: true)
  // and sends what is queued.
  virtual bool Prepare() = 0;
  // Takes in what came. False when the source broke (the compositor or
  // the bus went away).
  virtual bool Handle(short revents) = 0;

  // The session has had no input for the watch's time.
  bool Idle() const { return idle_; }
  // Input came: idle again only when the source says so anew.
  void Reset() { idle_ = false; }
  // Where the idle time comes from, for messages.
  virtual const char* Source() const = 0;

 protected:
  bool idle_ = false;
};

// The compositor's idle notification for `ms` of no input:
// ext_idle_notifier_v1 where offered, else org_kde_kwin_idle. Null when the
// Wayland display offers neither, or cannot be reached (then *reached is
// false).
std::unique_ptr<IdleWatch> WaylandIdleWatch(uint32_t ms, bool* reached);
// GNOME's IdleMonitor on the session bus. Null when the bus or the
// monitor is not there.
std::unique_ptr<IdleWatch> GnomeIdleWatch(uint32_t ms);
