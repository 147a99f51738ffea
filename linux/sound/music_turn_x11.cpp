#include "music_turn_x11.h"

#include <X11/Xlib.h>

// A connection of its own: the turn is the connection's, and ends with it
// however the hack ends, without touching the drawing's connection.
struct MusicTurn::X {
  Display* display = nullptr;
  Window owner = 0;  // an unmapped window that only holds the selection
  Atom selection = 0;
};

bool MusicTurn::Take() {
  if (!x_) {
    x_ = new X;
    x_->display = XOpenDisplay(nullptr);
    if (x_->display) {
      Display* d = x_->display;
      x_->owner = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly,
                                CopyFromParent, 0, nullptr);
      x_->selection = XInternAtom(d, "_MIPO_SAVER_MUSIC", False);
    }
  }
  Display* d = x_->display;
  if (!d) return true;
  // Another hack took the selection from this one (it asked no one).
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionClear && e.xselectionclear.window == x_->owner) held_ = false;
  }
  if (held_) return true;
  // Looked at and taken in one step: of two hacks asking at once, one
  // finds it free.
  XGrabServer(d);
  if (XGetSelectionOwner(d, x_->selection) == None)
    XSetSelectionOwner(d, x_->selection, x_->owner, CurrentTime);
  held_ = XGetSelectionOwner(d, x_->selection) == x_->owner;
  XUngrabServer(d);
  XFlush(d);
  return held_;
}

void MusicTurn::Give() {
  if (!x_) return;
  if (x_->display) XCloseDisplay(x_->display);
  delete x_;
  x_ = nullptr;
  held_ = false;
}
