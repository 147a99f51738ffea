// A test's stand-in for GNOME's session manager on a private session bus:
// org.gnome.SessionManager at /org/gnome/SessionManager answers IsInhibited
// with true for the idle flag (8) while the file named on the command line
// is there, as the real one does while a player holds an idle inhibitor.
// Says "ready" on stdout once it owns its name. Stopped by its id.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>

namespace {

const char* g_marker = nullptr;

int IsInhibited(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t flags = 0;
  const int r = sd_bus_message_read(m, "u", &flags);
  if (r < 0) return r;
  const bool inhibited = (flags & 8) && access(g_marker, F_OK) == 0;
  return sd_bus_reply_method_return(m, "b", inhibited ? 1 : 0);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("IsInhibited", "u", "b", IsInhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_marker = argv[1];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/gnome/SessionManager", "org.gnome.SessionManager", kVtable,
                               nullptr) < 0 ||
      sd_bus_request_name(bus, "org.gnome.SessionManager", 0) < 0)
    return 1;
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
