// Preloaded into the hack by one test: the hack stops itself (SIGSTOP) just
// after it first asks the server who owns a selection, as a hack swapped
// out, or held in a debugger, in the middle of looking for its music turn.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>

extern "C" Window XGetSelectionOwner(Display* display, Atom selection) {
  using Real = Window (*)(Display*, Atom);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XGetSelectionOwner"));
  static bool stopped = false;
  const Window owner = real(display, selection);
  if (!stopped) {
    stopped = true;
    raise(SIGSTOP);
  }
  return owner;
}
