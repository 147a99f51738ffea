#include "score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

struct Note {
  std::vector<int> keys;  // empty: a rest
  uint32_t length;
  bool accent;
};

struct Section {
  std::map<std::string, std::vector<std::vector<Note>>> bars;  // part -> bars
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A comment starts with '#' at the start of a line or after a blank; a
// '#' inside a word is a sharp.
std::string StripComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// "c4" -> 60, "f#5" -> 78, "bb3" -> 58; -1 when malformed.
int ParseKey(const std::string& s) {
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (s.size() < 2 || s[0] < 'a' || s[0] > 'g') return -1;
  int key = base[s[0] - 'a'];
  size_t i = 1;
  if (s[i] == '#') key += 1, ++i;
  else if (s[i] == 'b' && i + 1 < s.size()) key -= 1, ++i;
  if (i >= s.size()) return -1;
  int octave = 0;
  bool negative = false;
  if (s[i] == '-') negative = true, ++i;
  if (i >= s.size() || s.find_first_not_of("0123456789", i) != std::string::npos) return -1;
  octave = std::stoi(s.substr(i)) * (negative ? -1 : 1);
  const int midi = (octave + 1) * 12 + key;
  return midi >= 0 && midi <= 127 ? midi : -1;
}

using Chords = std::map<std::string, std::string>;

bool ParseNote(const std::string& token, int division, const Chords& chords, Note* note,
               std::string* why) {
  const size_t colon = token.find(':');
  if (colon == std::string::npos) {
    *why = "'" + token + "' needs a length, as in c4:q";
    return false;
  }
  std::string what = token.substr(0, colon), len = token.substr(colon + 1);
  note->accent = !len.empty() && len.back() == '>';
  if (note->accent) len.pop_back();
  const bool dotted = !len.empty() && len.back() == '.';
  if (dotted) len.pop_back();
  static const std::map<std::string, int> sixteenths = {
      {"w", 16}, {"h", 8}, {"q", 4}, {"e", 2}, {"s", 1}};
  auto hit = sixteenths.find(len);
  if (hit == sixteenths.end()) {
    *why = "'" + token + "': length must be w, h, q, e or s, maybe dotted";
    return false;
  }
  note->length = static_cast<uint32_t>(hit->second * division / 4);
  if (dotted) note->length += note->length / 2;
  note->keys.clear();
  if (what == "r") return true;
  if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z') {
    auto chord = chords.find(what);
    if (chord == chords.end()) {
      *why = "no chord called '" + what + "'";
      return false;
    }
    what = chord->second;
  }
  std::istringstream keys(what);
  std::string k;
  while (std::getline(keys, k, '+')) {
    const int key = ParseKey(k);
    if (key < 0) {
      *why = "'" + k + "' is not a note (a-g, # or b, octave)";
      return false;
    }
    note->keys.push_back(key);
  }
  return true;
}

bool ReadPart(std::istringstream& words, ScorePart* part, std::string* why) {
  if (!(words >> part->name)) {
    *why = "part needs a name";
    return false;
  }
  std::string key;
  while (words >> key) {
    bool ok = true;
    if (key == "channel") ok = static_cast<bool>(words >> part->channel) && part->channel >= 0 && part->channel < 16;
    else if (key == "program") ok = static_cast<bool>(words >> part->program);
    else if (key == "bank") ok = static_cast<bool>(words >> part->bankMsb >> part->bankLsb);
    else if (key == "volume") ok = static_cast<bool>(words >> part->volume);
    else if (key == "pan") ok = static_cast<bool>(words >> part->pan);
    else if (key == "velocity") ok = static_cast<bool>(words >> part->velocity) && part->velocity > 0;
    else if (key == "length") ok = static_cast<bool>(words >> part->lengthPercent) && part->lengthPercent > 0 && part->lengthPercent <= 100;
    else ok = false;
    for (int v : {part->program, part->bankMsb, part->bankLsb, part->volume, part->pan, part->velocity})
      ok = ok && v >= 0 && v <= 127;
    if (!ok) {
      *why = "bad or unknown part setting '" + key + "'";
      return false;
    }
  }
  return true;
}

// What reading the text gathers besides the parts and settings it writes
// straight into the score.
struct Reading {
  explicit Reading(CompiledScore* score) : out(score) {}
  CompiledScore* out;
  std::map<std::string, Section> sections;
  Chords chords;
  std::vector<std::string> form;
  double bpm = 0;
  uint32_t leadinQuarters = 0;
  std::string sectionName;  // empty outside a section
  std::string partName;     // the part the last bars inside the section were for
};

// A line outside any section: a setting, a chord, a part, a section's
// start or the form.
bool ReadSetting(Reading& r, const std::string& kind, std::istringstream& words,
                 const std::string& rest, std::string* why) {
  CompiledScore* out = r.out;
  auto fail = [&](const std::string& text) {
    *why = text;
    return false;
  };
  if (kind == "title") out->title = rest;
  else if (kind == "text") out->text = rest;
  else if (kind == "tempo") { if (!(words >> r.bpm) || r.bpm < 20 || r.bpm > 400) return fail("tempo must be 20-400 beats per minute"); }
  else if (kind == "division") { if (!(words >> out->division) || out->division < 24 || out->division > 32767 || out->division % 4) return fail("division must be a multiple of 4 from 24 to 32767"); }
  else if (kind == "meter") { if (!(words >> out->meter) || out->meter < 1 || out->meter > 16) return fail("meter must be 1-16 quarter notes"); }
  else if (kind == "leadin") { if (!(words >> r.leadinQuarters) || r.leadinQuarters < 1 || r.leadinQuarters > 16) return fail("leadin must be 1-16 quarter notes"); }
  else if (kind == "chord") {
    std::string name, notes;
    if (!(words >> name >> notes) || name[0] < 'A' || name[0] > 'Z')
      return fail("expected: chord <Name starting with a capital> <note+note...>");
    Note probe;
    if (!ParseNote(notes + ":q", out->division, r.chords, &probe, why)) return false;
    r.chords[name] = notes;
  } else if (kind == "part") {
    ScorePart part;
    if (!ReadPart(words, &part, why)) return false;
    out->parts.push_back(part);
  } else if (kind == "section") {
    if (!(words >> r.sectionName) || r.sections.count(r.sectionName)) return fail("section needs a new name");
    r.sections[r.sectionName];
    r.partName.clear();
  } else if (kind == "form") {
    std::string name;
    while (words >> name) r.form.push_back(name);
  } else {
    return fail("unknown line kind '" + kind + "'");
  }
  return true;
}

// A line inside a section: "<part>: | bar | bar |", or more bars for the
// same part. Every bar must last the meter.
bool ReadBars(Reading& r, const std::string& line, std::string* why) {
  const CompiledScore& out = *r.out;
  auto fail = [&](const std::string& text) {
    *why = text;
    return false;
  };
  std::string bars = line;
  if (line[0] != '|') {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return fail("expected '<part>: | ... |' or 'end'");
    r.partName = Trim(line.substr(0, colon));
    bars = Trim(line.substr(colon + 1));
    const bool known = std::any_of(out.parts.begin(), out.parts.end(),
                                   [&](const ScorePart& p) { return p.name == r.partName; });
    if (!known) return fail("no part called '" + r.partName + "'");
  }
  if (r.partName.empty()) return fail("bars given before a part name");
  if (bars.empty() || bars[0] != '|' || bars.back() != '|') return fail("bars are written | ... | ... |");
  // Looked up only once a bar is whole: a line without notes adds no part.
  auto partBars = [&]() -> std::vector<std::vector<Note>>& {
    return r.sections[r.sectionName].bars[r.partName];
  };
  std::istringstream barText(bars.substr(1));
  std::string bar;
  while (std::getline(barText, bar, '|')) {
    std::istringstream tokens(bar);
    std::string token;
    std::vector<Note> notes;
    uint32_t length = 0;
    while (tokens >> token) {
      Note note;
      if (!ParseNote(token, out.division, r.chords, &note, why)) return false;
      length += note.length;
      notes.push_back(note);
    }
    if (notes.empty()) continue;  // between "||" or after the last '|'
    const uint32_t want = static_cast<uint32_t>(out.meter * out.division);
    if (length != want)
      return fail("bar " + std::to_string(partBars().size() + 1) + " of " + r.partName + " in " + r.sectionName +
                  " lasts " + std::to_string(length) + " ticks, not " + std::to_string(want));
    partBars().push_back(notes);
  }
  return true;
}

bool ReadLine(Reading& r, const std::string& line, std::string* why) {
  std::istringstream words(line);
  std::string kind;
  words >> kind;
  if (r.sectionName.empty()) return ReadSetting(r, kind, words, Trim(line.substr(kind.size())), why);
  if (kind == "end") {
    r.sectionName.clear();
    return true;
  }
  return ReadBars(r, line, why);
}

// Lays the form's sections out one after the other, after the lead-in, as
// note-on and note-off events per part; *lastOff is the last note-off.
bool LayOut(const Reading& r, CompiledScore* out, uint32_t* lastOff, std::string* why) {
  const uint32_t barTicks = static_cast<uint32_t>(out->meter * out->division);
  out->tracks.assign(out->parts.size(), {});
  uint32_t start = r.leadinQuarters * static_cast<uint32_t>(out->division);
  *lastOff = 0;
  for (const std::string& name : r.form) {
    auto section = r.sections.find(name);
    if (section == r.sections.end()) {
      *why = "form names an unknown section '" + name + "'";
      return false;
    }
    size_t barsHere = 0;
    for (size_t p = 0; p < out->parts.size(); ++p) {
      const ScorePart& part = out->parts[p];
      auto bars = section->second.bars.find(part.name);
      if (bars == section->second.bars.end()) {
        *why = "section " + name + " has no " + part.name;
        return false;
      }
      if (p == 0) barsHere = bars->second.size();
      if (bars->second.size() != barsHere) {
        *why = "the parts of section " + name + " differ in length";
        return false;
      }
      uint32_t t = start;
      for (const auto& bar : bars->second)
        for (const Note& note : bar) {
          if (!note.keys.empty()) {
            const uint32_t sounds = std::max<uint32_t>(1, note.length * part.lengthPercent / 100);
            const int velocity = std::min(127, part.velocity + (note.accent ? 16 : 0));
            for (int key : note.keys) {
              const uint8_t ch = static_cast<uint8_t>(part.channel);
              out->tracks[p].push_back({t, 2, {uint8_t(0x90 | ch), uint8_t(key), uint8_t(velocity)}});
              out->tracks[p].push_back({t + sounds, 0, {uint8_t(0x80 | ch), uint8_t(key), 64}});
            }
            *lastOff = std::max(*lastOff, t + sounds);
          }
          t += note.length;
        }
    }
    start += static_cast<uint32_t>(barsHere) * barTicks;
  }
  // The music ends with the lead-in's length of silence: the player's
  // restart and lead-in fill it.
  out->loopEnd = start - r.leadinQuarters * static_cast<uint32_t>(out->division);
  return true;
}

// The lead-in's length before the loop end must be silent; where the last
// note ends earlier, an event at the loop end marks the music's length.
bool CloseLoop(const Reading& r, uint32_t lastOff, CompiledScore* out, std::string* why) {
  if (lastOff > out->loopEnd) {
    *why = "the last " + std::to_string(r.leadinQuarters) +
           " quarter notes must be silent in every part (the lead-in of the next round)";
    return false;
  }
  if (lastOff < out->loopEnd) {
    const ScorePart& last = out->parts.back();
    out->tracks.back().push_back({out->loopEnd, 1,
                                  {uint8_t(0xB0 | last.channel), 7, uint8_t(last.volume)}});
  }
  return true;
}

}  // namespace

bool CompileScore(const std::string& text, CompiledScore* out, std::string* error) {
  *out = CompiledScore{};
  Reading reading(out);
  std::string why;
  int lineNo = 0;
  // Every fault names the line reached: a fault of the whole score, the last.
  auto fail = [&] {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    ++lineNo;
    line = Trim(StripComment(line));
    if (!line.empty() && !ReadLine(reading, line, &why)) return fail();
  }
  if (!reading.sectionName.empty()) {
    why = "section " + reading.sectionName + " has no 'end'";
    return fail();
  }
  if (reading.bpm == 0 || reading.leadinQuarters == 0 || out->parts.empty() || reading.form.empty()) {
    why = "the score needs tempo, leadin, at least one part and a form";
    return fail();
  }
  out->tempo = static_cast<uint32_t>(std::lround(60000000.0 / reading.bpm));
  uint32_t lastOff = 0;
  if (!LayOut(reading, out, &lastOff, &why) || !CloseLoop(reading, lastOff, out, &why)) return fail();
  for (auto& track : out->tracks)
    std::stable_sort(track.begin(), track.end(), [](const ScoreEvent& a, const ScoreEvent& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
  return true;
}
