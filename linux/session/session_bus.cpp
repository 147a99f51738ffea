/*
 * Puts yes-or-no questions to desktop services over a bus connection opened for the purpose and
 * closed before returning. SessionHoldsSaverBack asks through AskBool, which passes each question
 * to CallOnBus; a failure at any step there comes back as false and so counts as a no. CallOnBus
 * neither opens nor closes the connection it is given.
 */
#include "session_bus.h"

#include <systemd/sd-bus.h>

namespace {

// GNOME's inhibitor flag for "the session should not be marked idle".
constexpr uint32_t kInhibitIdle = 8;
// A service that does not answer within this is taken as absent.
constexpr uint64_t kCallTimeoutUs = 2000000;

bool AskBool(sd_bus* bus, const char* service, const char* path, const char* interface, const char* method,
             const uint32_t* flags) {
  // An int, not a bool: sd-bus stores a 'b' as a whole int and would write past a bool.
  int answer = 0;
  return CallOnBus(bus, service, path, interface, method, flags ? 'u' : 0, flags ? *flags : 0, 'b', &answer,
                   kCallTimeoutUs) &&
         answer != 0;
}

}  // namespace

bool CallOnBus(sd_bus* bus, const char* service, const char* path, const char* interface, const char* method,
               char in, uint64_t argument, char out, void* answer, uint64_t timeoutUs) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // After a failed step the later ones are skipped; the cleanup still runs, as sd-bus accepts null
  // in its unrefs.
  bool ok = sd_bus_message_new_method_call(bus, &call, service, path, interface, method) >= 0 &&
            sd_bus_message_set_auto_start(call, 0) >= 0;
  if (ok && in == 'u') ok = sd_bus_message_append(call, "u", static_cast<uint32_t>(argument)) >= 0;
  if (ok && in == 't') ok = sd_bus_message_append(call, "t", argument) >= 0;
  ok = ok && sd_bus_call(bus, call, timeoutUs, &error, &reply) >= 0;
  const char type[2] = {out, 0};
  ok = ok && sd_bus_message_read(reply, type, answer) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return ok;
}

std::string SessionHoldsSaverBack() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return "";
  std::string why;
  // The first yes ends the asking. Three services that never answer cost up to 3 x 2 s = 6 s.
  if (AskBool(bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "GetActive",
              nullptr) ||
      AskBool(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
              "GetActive", nullptr)) {
    why = "the session is locked";
  } else if (AskBool(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                     "IsInhibited", &kInhibitIdle)) {
    why = "something inhibits idle";
  }
  sd_bus_flush_close_unref(bus);
  return why;
}
