#include "music_turn_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "music_turn_watch.h"

namespace {

// The turn's questions are about other hacks' windows, which may be gone
// by the time they are asked: an error on the turn's connection is no
// fault of the hack's. The others go to the handler that was in place.
Display* g_turnDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;

int OnError(Display* d, XErrorEvent* e) {
  if (d == g_turnDisplay) return 0;
  return g_previousHandler ? g_previousHandler(d, e) : 0;
}

}  // namespace

// A connection of its own: the turn is the connection's, and ends with it
// however the hack ends, without touching the drawing's connection.
struct MusicTurn::X {
  Display* display = nullptr;
  Window window = 0;  // an unmapped window that holds the selection and the alive mark
  Atom selection = 0;
  Atom mark = 0;  // the alive mark: a count, CARDINAL
  Atom time = 0;  // written with nothing, for the server's time in the change's event
  uint32_t count = 0;
  uint32_t nextMark = 0;
  TurnWatch watch;
};

void MusicTurn::Open() {
  x_ = new X;
  Display* d = x_->display = XOpenDisplay(nullptr);
  if (!d) return;
  if (!g_previousHandler) g_previousHandler = XSetErrorHandler(OnError);
  g_turnDisplay = d;
  XSetWindowAttributes a{};
  a.event_mask = PropertyChangeMask;
  x_->window = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             CWEventMask, &a);
  x_->selection = XInternAtom(d, "_MIPO_SAVER_MUSIC", False);
  x_->mark = XInternAtom(d, "_MIPO_SAVER_MUSIC_ALIVE", False);
  x_->time = XInternAtom(d, "_MIPO_SAVER_MUSIC_TIME", False);
}

// The events already come, without waiting: the word that another hack
// took the selection, and the changes of this hack's own properties.
void MusicTurn::ReadEvents() {
  Display* d = x_->display;
  while (XEventsQueued(d, QueuedAfterReading)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionClear && e.xselectionclear.window == x_->window &&
        e.xselectionclear.selection == x_->selection)
      held_ = false;
  }
}

void MusicTurn::Mark(uint32_t nowMs) {
  const long count = ++x_->count;
  XChangeProperty(x_->display, x_->window, x_->mark, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&count), 1);
  XFlush(x_->display);
  x_->nextMark = nowMs + kTurnMarkEveryMs;
}

namespace {

struct TimeOf {
  Window window;
  Atom property;
};

Bool IsChangeOf(Display*, XEvent* e, XPointer arg) {
  const TimeOf* t = reinterpret_cast<const TimeOf*>(arg);
  return e->type == PropertyNotify && e->xproperty.window == t->window &&
         e->xproperty.atom == t->property;
}

// The server's time now: the time of a change of one of the window's
// properties (writing nothing to it), as its event tells.
Time ServerTime(Display* d, Window window, Atom property) {
  XChangeProperty(d, window, property, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
  TimeOf t{window, property};
  XEvent e;
  XIfEvent(d, &e, IsChangeOf, reinterpret_cast<XPointer>(&t));
  return e.xproperty.time;
}

// The alive mark on the window; none when it has none or is gone.
std::optional<uint32_t> ReadMark(Display* d, Window window, Atom mark) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<uint32_t> value;
  if (XGetWindowProperty(d, window, mark, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1)
    value = static_cast<uint32_t>(reinterpret_cast<const long*>(data)[0]);
  if (data) XFree(data);
  return value;
}

}  // namespace

bool MusicTurn::Held(uint32_t nowMs) {
  if (!x_ || !held_) return false;
  if (!x_->display) return true;
  ReadEvents();
  if (held_ && static_cast<int32_t>(nowMs - x_->nextMark) >= 0) Mark(nowMs);
  return held_;
}

bool MusicTurn::Take(uint32_t nowMs) {
  if (!x_) Open();
  Display* d = x_->display;
  if (!d) return held_ = true;
  if (Held(nowMs)) return true;
  // The time is taken before the look, and the selection set with it: the
  // server ignores it when another hack has set the selection at a later
  // time, so a hack stopped between its look and its take, and running
  // again later, takes nothing from the hack that took the turn meanwhile.
  // The time counts milliseconds: two hacks that look in the same one may
  // both take the selection; the later owns it, and the other is told.
  const Time looked = ServerTime(d, x_->window, x_->time);
  const Window holder = XGetSelectionOwner(d, x_->selection);
  const std::optional<uint32_t> mark =
      holder != None ? ReadMark(d, holder, x_->mark) : std::nullopt;
  if (!x_->watch.ShouldTake(holder, mark, nowMs)) return false;
  XSetSelectionOwner(d, x_->selection, x_->window, looked);
  held_ = XGetSelectionOwner(d, x_->selection) == x_->window;
  if (held_) Mark(nowMs);
  return held_;
}

void MusicTurn::Give() {
  if (!x_) return;
  if (x_->display) {
    XCloseDisplay(x_->display);
    if (g_turnDisplay == x_->display) g_turnDisplay = nullptr;
  }
  delete x_;
  x_ = nullptr;
  held_ = false;
}
