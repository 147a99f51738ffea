// A readable text score and what it compiles to: timed note and controller
// events for a handful of parts.
//
//   title <text>                 sequence name
//   text <text>                  copyright line
//   tempo <beats per minute>
//   division <ticks per quarter note>   (default 960)
//   meter <quarter notes per bar>       (default 4)
//   leadin <quarter notes>       silence before the first note
//   chord <Name> <note+note...>  a name for a chord, used like a note (G:e)
//   part <name> channel <0-15> program <0-127> bank <msb> <lsb>
//        volume <0-127> pan <0-127> velocity <1-127> length <percent>
//   section <name>
//     <part>: | <bar> | <bar> | ...     (may continue on further lines)
//   end
//   form <section> <section> ...
//
// '#' after a blank starts a comment ('#' inside a note is a sharp).
//
// A bar is a list of notes and rests: c4:q (middle C, a quarter note),
// f#5:e, bb3:h., r:q (rest), c4+e4+g4:h (a chord), G:h (a named chord,
// names start with a capital letter); lengths w h q e s
// (whole to sixteenth), '.' makes one dotted, a trailing '>' accents a note.
// Every bar must fill the meter exactly, and every part of a section must
// be given. `length` is the share of its written length that a note sounds.
//
// The music loops: the player starts again right after the last event, and
// the lead-in comes first, so the score must rest for the lead-in's length
// at its end. The compiler puts the last event exactly there (adding a
// harmless volume restatement when no note ends there), so that the first
// note of the next round falls on the beat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScorePart {
  std::string name;
  int channel = 0, program = 0, bankMsb = 0, bankLsb = 0;
  int volume = 100, pan = 64, velocity = 90, lengthPercent = 90;
};

struct ScoreEvent {
  uint32_t tick;
  int order;                    // at one tick: 0 note-off, 1 controller, 2 note-on
  std::vector<uint8_t> bytes;   // a channel message
};

struct CompiledScore {
  std::string title, text;
  uint32_t tempo = 500000;      // microseconds per quarter note
  int division = 960;
  int meter = 4;
  uint32_t loopEnd = 0;         // tick of the last event
  std::vector<ScorePart> parts;
  std::vector<std::vector<ScoreEvent>> tracks;  // one per part, in tick order
};

// Returns false with "line N: reason" in *error.
bool CompileScore(const std::string& text, CompiledScore* out, std::string* error);
