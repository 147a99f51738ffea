#!/usr/bin/python3
"""Checks the built background music with tools nobody here wrote.

mido reads it: format 1, division 960, a conductor track with a name and
one tempo, and three instrument tracks on channels 0, 1 and 2 that set bank
(controllers 0 and 32), program, volume (7) and pan (10) at tick 0 and play
notes as note-on/note-off after a lead-in. The loop lands on the beat: the
player starts again right after the last event and then waits the lead-in,
so from one round's first note to the next one's is the last event's
tick, which must be whole bars. The loop lasts 75-85 seconds.

fluidsynth renders two rounds back to back, as the player loops them, and
no stretch of the result longer than the lead-in is silent.

usage: check_music.py BGM.mid WORKDIR
"""
import array
import os
import subprocess
import sys
import wave

import mido

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 22050


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def absolute(track):
    now = 0
    for msg in track:
        now += msg.time
        yield now, msg


def check_structure(path):
    midi = mido.MidiFile(path)
    if midi.type != 1 or midi.ticks_per_beat != 960 or len(midi.tracks) != 4:
        fail("want format 1, division 960, 4 tracks; got %d, %d, %d"
             % (midi.type, midi.ticks_per_beat, len(midi.tracks)))
    conductor = list(absolute(midi.tracks[0]))
    tempos = [m for _, m in conductor if m.type == "set_tempo"]
    if len(tempos) != 1 or not any(m.type == "track_name" for _, m in conductor):
        fail("the conductor track needs a name and exactly one tempo")
    if any(not m.is_meta for _, m in conductor):
        fail("the conductor track holds only meta events")
    first_note, last_event = None, 0
    for channel, track in zip((0, 1, 2), midi.tracks[1:]):
        events = list(absolute(track))
        setup = [(m.type, getattr(m, "control", None)) for t, m in events
                 if t == 0 and not m.is_meta]
        want = [("control_change", 0), ("control_change", 32), ("program_change", None),
                ("control_change", 7), ("control_change", 10)]
        if setup[:5] != want:
            fail("track %d sets up %s, want %s" % (channel + 1, setup, want))
        sounding = {}
        for t, m in events:
            if m.is_meta:
                continue
            if m.channel != channel:
                fail("track %d plays on channel %d" % (channel + 1, m.channel))
            last_event = max(last_event, t)
            if m.type == "note_on":
                if m.velocity == 0:
                    fail("notes end with note-off, not note-on velocity 0")
                first_note = t if first_note is None else min(first_note, t)
                sounding[m.note] = sounding.get(m.note, 0) + 1
            elif m.type == "note_off":
                if not sounding.get(m.note):
                    fail("note-off without note-on: key %d at %d" % (m.note, t))
                sounding[m.note] -= 1
        if any(sounding.values()):
            fail("track %d leaves notes sounding" % (channel + 1))
    if not first_note:
        fail("the music needs a lead-in before its first note")
    bar = 4 * 960
    if last_event % bar:
        fail("the last event at %d is not on a bar line" % last_event)
    seconds = mido.tick2second(last_event, 960, tempos[0].tempo)
    if not 75 <= seconds <= 85:
        fail("the loop lasts %.1f s" % seconds)
    print("structure ok: loop %.2f s, lead-in %d ticks, last event at %d"
          % (seconds, first_note, last_event))
    return midi, last_event, first_note, seconds


def two_rounds(midi, last_event, out_path):
    """The same music twice, the second starting right after the last event."""
    doubled = mido.MidiFile(type=1, ticks_per_beat=midi.ticks_per_beat)
    for track in midi.tracks:
        events = [(t, m) for t, m in absolute(track) if m.type != "end_of_track"]
        both = events + [(t + last_event, m) for t, m in events]
        out, now = mido.MidiTrack(), 0
        for t, m in both:
            out.append(m.copy(time=t - now))
            now = t
        doubled.tracks.append(out)
    doubled.save(out_path)


def quiet_stretches(wav_path, window_seconds=0.05):
    with wave.open(wav_path) as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        if width != 2:
            fail("expected 16-bit samples")
        samples = array.array("h", w.readframes(w.getnframes()))
    window = int(rate * window_seconds) * channels
    loud = []
    for start in range(0, len(samples) - window, window):
        chunk = samples[start:start + window]
        loud.append(max(abs(s) for s in chunk) > 300)
    return loud, window_seconds


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    path, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    midi, last_event, lead_in, seconds = check_structure(path)
    doubled = os.path.join(work, "two_rounds.mid")
    two_rounds(midi, last_event, doubled)
    wav = os.path.join(work, "two_rounds.wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", wav,
                    SOUNDFONT, doubled], check=True, stdout=subprocess.DEVNULL)
    loud, step = quiet_stretches(wav)
    start = loud.index(True)
    lead_in_seconds = mido.tick2second(lead_in, 960, [m for m in midi.tracks[0]
                                                        if m.type == "set_tempo"][0].tempo)
    end = int(2 * seconds / step)  # after the second round only the reverb tail follows
    longest, run = 0, 0
    for is_loud in loud[start:end]:
        run = 0 if is_loud else run + 1
        longest = max(longest, run)
    if longest * step > lead_in_seconds + 0.1:
        fail("%.2f s of silence inside the looped music" % (longest * step))
    if len(loud) * step < 2 * seconds - 1:
        fail("the rendering is shorter than two rounds")
    print("sound ok: %.1f s rendered, longest quiet stretch %.2f s" % (len(loud) * step, longest * step))


if __name__ == "__main__":
    main()
