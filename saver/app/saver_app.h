// The saver's application object and the program's two global objects: its
// music player and its graphics library instance.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dibra/dibra.h"
#include "framework/ss_app.h"
#include "music/midi_player.h"
#include "scene/scene_constants.h"

// Built before the entry point, in this order (saver_main_win32.cpp).
extern MidiPlayer BgmPlayer;
extern DibraInstance SaverDibra;

class SaverApp : public SSApp {
 public:
  // Registers the window class (with the cursor of the preview or of the
  // running saver), the archive's 27 patterns and loads the music; `loaded`
  // tells whether that all happened.
  SaverApp(HINSTANCE instance, HINSTANCE previous, LPCWSTR commandLine, int show, bool preview);
  // The patterns are the saver's: it frees them when it ends.
  ~SaverApp();
  int32_t loaded = 0;
};
