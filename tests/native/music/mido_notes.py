#!/usr/bin/python3
"""Prints every note-on and note-off of the given MIDI files as mido reads
them: file index, channel, absolute tick, kind (144 on, 128 off), note,
velocity; one message a line. The reference side of the loader's
differential test."""
import sys

import mido

for index, path in enumerate(sys.argv[1:]):
    midi = mido.MidiFile(path)
    for track in midi.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type in ('note_on', 'note_off'):
                kind = 144 if msg.type == 'note_on' else 128
                print(index, msg.channel, tick, kind, msg.note, msg.velocity)
