// Preloaded into the Wayland saver by one test: once the saver has drawn
// for a while, its frame loop gets stuck in a call to the compositor's
// connection that never returns, as a loop waiting for a lock nobody gives
// back. The process itself runs on.
#include <dlfcn.h>
#include <unistd.h>

struct wl_display;

extern "C" int wl_display_flush(wl_display* display) {
  using Real = int (*)(wl_display*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "wl_display_flush"));
  static int calls = 0;
  if (++calls > 200)
    for (;;) pause();
  return real(display);
}
