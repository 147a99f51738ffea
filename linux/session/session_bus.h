// What the session says over its D-Bus session bus about showing the saver
// now: whether something inhibits idle (GNOME's session manager, asked
// with the idle flag: a video playing) and whether the session is locked
// (GNOME's screen saver service, else the freedesktop one). A service that
// is not on the bus says nothing: not inhibited, not locked. Asked through
// sd-bus, never started by the asking.
#pragma once

#include <cstdint>
#include <string>

struct sd_bus;

// Calls a method on the bus without starting its service, with at most
// one argument (`in`: 'u' or 't', or 0 for none) and reads the one value
// of the answer (`out`: 'b' into an int, 'u' into a uint32_t, 't' into a
// uint64_t). False when
// the service is not there or does not answer so within timeoutUs.
bool CallOnBus(sd_bus* bus, const char* service, const char* path, const char* interface, const char* method,
               char in, uint64_t argument, char out, void* answer, uint64_t timeoutUs);

// Why the saver should not show now ("the session is locked", "something
// inhibits idle"), or "".
std::string SessionHoldsSaverBack();
