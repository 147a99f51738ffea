#include "music/midi_player.h"

MidiPlayer BgmPlayer;
