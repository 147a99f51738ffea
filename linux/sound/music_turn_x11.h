// One music for the whole screen: xscreensaver runs one hack per monitor,
// and each would play the song, out of step with the others. The hacks of
// an X display take turns through the selection "_MIPO_SAVER_MUSIC": the
// one that owns it plays, the others stay silent and look again now and
// then. The server gives the selection up when its owner's connection
// closes (the hack ended, however), and another hack then takes the turn;
// a holder that stops running without ending is found out by its alive
// mark (music_turn_watch.h), and the turn is taken from it.
//
// Nothing here grabs the server: a hack stopped at any point of taking its
// turn holds up no other client of the display (a screen locker's dialog
// among them). The selection settles ties: of two hacks that take it at
// once, the later owns it and the other is told (SelectionClear).
#pragma once

#include <cstdint>

class MusicTurn {
 public:
  MusicTurn() = default;
  ~MusicTurn() { Give(); }
  MusicTurn(const MusicTurn&) = delete;
  MusicTurn& operator=(const MusicTurn&) = delete;

  // Looks at the turn at nowMs (a millisecond clock) and takes it when
  // nobody holds it, or its holder has stopped running. True while this
  // hack holds it (also when no display can be reached to ask: then there
  // is nobody to share with). Round trips to the server while not holding
  // it; call it every kTurnLookEveryMs (music_turn_watch.h).
  bool Take(uint32_t nowMs);
  // Whether this hack still holds the turn, without a round trip: false
  // once another hack has taken it. While held, writes the alive mark when
  // it is due; call it often (each frame).
  bool Held(uint32_t nowMs);
  // Gives the turn up: this hack plays no more.
  void Give();

 private:
  struct X;  // the Xlib objects (Xlib's macros stay out of this header)
  void Open();
  void ReadEvents();
  void Mark(uint32_t nowMs);
  X* x_ = nullptr;
  bool held_ = false;
};
