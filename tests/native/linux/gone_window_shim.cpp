// Preloaded into the hack by one test: the window the hack is about to
// listen to is destroyed, from a connection of its own, just before the
// hack selects its events. The hack then never hears of the window's end:
// it learns only from the errors its drawing gets.
#include <X11/Xlib.h>
#include <dlfcn.h>

extern "C" int XSelectInput(Display* display, Window window, long mask) {
  using Real = int (*)(Display*, Window, long);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XSelectInput"));
  if (Display* other = XOpenDisplay(nullptr)) {
    XDestroyWindow(other, window);
    XSync(other, False);
    XCloseDisplay(other);
  }
  return real(display, window, mask);
}
