// The resident saver, -idle MINUTES: it waits, showing nothing and holding
// neither the art's pictures nor the synthesizer, until the session has had
// no input for MINUTES; then it shows the saver on every output as the
// plain program does, until input ends the showing; then it waits again.
// SIGTERM and SIGINT end it. One runs per session.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>

#include "idle_watch.h"

// The lock that keeps one resident saver per session, named for the
// Wayland display: in the runtime folder when that is the user's own and
// nobody else may write it, else in the cache folder (made if need be)
// under the same rule; "" when neither is.
std::string IdleLockPath(const char* runtimeDir, const std::string& cacheDir, const char* waylandDisplay);

// Runs the resident saver. show(watch) shows the saver until input or a
// signal ends it and returns its exit status; stop is set by SIGTERM and
// SIGINT. Returns the program's exit status.
int RunIdle(uint32_t ms, const std::function<int(IdleWatch&)>& show, volatile sig_atomic_t* stop);

// While the saver shows: takes in what the watch has sent, without
// waiting. False once input came.
bool StillIdle(IdleWatch& watch);
