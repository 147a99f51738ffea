// One music for the whole screen: xscreensaver runs one hack per monitor,
// and each would play the song, out of step with the others. The hacks of
// an X display take turns through the selection "_MIPO_SAVER_MUSIC": the
// one that owns it plays, the others stay silent and look again now and
// then; the server gives the selection up when its owner's connection
// closes (the hack ended, however), and another hack then takes the turn.
#pragma once

class MusicTurn {
 public:
  MusicTurn() = default;
  ~MusicTurn() { Give(); }
  MusicTurn(const MusicTurn&) = delete;
  MusicTurn& operator=(const MusicTurn&) = delete;

  // Takes the turn when no hack of the display holds it. True while this
  // hack holds it (also when no display can be reached to ask: then there
  // is nobody to share with). A round trip to the server only while not
  // holding it.
  bool Take();
  // Gives the turn up: this hack plays no more.
  void Give();

 private:
  struct X;  // the Xlib objects (Xlib's macros stay out of this header)
  X* x_ = nullptr;
  bool held_ = false;
};
