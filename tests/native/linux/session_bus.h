// A test's own connection to a private session bus, through sd-bus: what
// the desktops' compositors offer there (screenshots, input, idle
// watches) is asked for through it.
#pragma once

#include <systemd/sd-bus.h>

#include <map>
#include <string>

namespace hack {

class BusClient {
 public:
  explicit BusClient(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) return;
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_negotiate_fds(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
    }
  }
  ~BusClient() { sd_bus_flush_close_unref(bus_); }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  bool Ok() const { return bus_ != nullptr; }
  sd_bus* Get() const { return bus_; }

  // Whether `name` has an owner on the bus.
  bool HasOwner(const char* name) const {
    if (!bus_) return false;
    sd_bus_message* reply = nullptr;
    int has = 0;
    const bool ok = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", nullptr, &reply, "s", name) >= 0 &&
                    sd_bus_message_read(reply, "b", &has) >= 0;
    sd_bus_message_unref(reply);
    return ok && has;
  }

  // Takes the messages that came in (signals) without waiting, or waits
  // up to ms for one.
  void Pump(int ms) {
    if (!bus_) return;
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    sd_bus_wait(bus_, static_cast<uint64_t>(ms) * 1000);
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }

 private:
  sd_bus* bus_ = nullptr;
};

// The numbers of a reply's a{sv} dictionary (u, i, t and d values; the
// others are skipped); the message is read up to its end.
inline std::map<std::string, double> ReadNumbers(sd_bus_message* m) {
  std::map<std::string, double> out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* type = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0 || sd_bus_message_peek_type(m, nullptr, &type) < 0) break;
    const std::string k = key;
    if (type && (std::string(type) == "u" || std::string(type) == "i")) {
      uint32_t v = 0;
      sd_bus_message_read(m, "v", type, &v);
      out[k] = type[0] == 'i' ? static_cast<int32_t>(v) : v;
    } else if (type && std::string(type) == "t") {
      uint64_t v = 0;
      sd_bus_message_read(m, "v", "t", &v);
      out[k] = static_cast<double>(v);
    } else if (type && std::string(type) == "d") {
      double v = 0;
      sd_bus_message_read(m, "v", "d", &v);
      out[k] = v;
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return out;
}

}  // namespace hack
