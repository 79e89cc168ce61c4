#!/usr/bin/env python3
"""Builds the chord evaluation set: generated pieces with exact chord labels.

Each piece is a chord chart in functional harmony (ii-V-I, secondary dominants,
borrowed chords, minor-key cadences) in one of the twelve keys, major or minor, with a
tempo, a metre and a style (instruments, comping pattern, bass line, melody, drums).
The arrangement is written as MIDI by this script, every bar's notes are checked
against the bar's label (the sounding pitch classes must be the chord's tones, its root
and third must sound), and it is rendered by two synthesis chains:

  development half: fluidsynth with the FluidR3 General MIDI soundfont
  held-out half:    timidity with the freepats patches

Formats vary within each half: 44.1 kHz stereo 16-bit mostly, some at 48 kHz and
22.05 kHz, some mono, some 24-bit, some detuned by a pitch bend of up to +-40 cents.
Every 44.1 kHz piece is also resampled to 22.05 and 48 kHz (folder rates/) for the
comparison of rates on the same music. Labels are .lab files (start end Harte label).

Beside it, in hard/, a hard set: power chords, a loud lead with non-chord tones, heavy
drums, walking bass, sevenths, ninths, sixths and sus chords, inversions, modulations,
rubato, tunings of up to +-50 cents, timbres this script synthesises itself next to the
General MIDI ones, and reverb, compression, MP3, pink noise or a telephone band after
the mix. Every recording also has PATH.key (the global key) and PATH.key.lab (the key of
every stretch); manifest.tsv lists them all with their set, style, texture, degradation
and tuning. PATH.beats holds the beats of the piece's tempo map, one "seconds<TAB>beat in
bar" line each (1 the bar's first beat; a 6/8 bar counts two dotted quarters, 12/8 four), from
the first bar to the last chord's end.

The output depends only on the seed and the installed synthesisers. Usage:

  python3 tools/make_evaluation_set.py OUTDIR [--pieces 80] [--hard 84] [--seed 15] [--jobs N]
  python3 tools/make_evaluation_set.py OUTDIR --beats-only [--pieces 80] [--hard 84] [--seed 15]

--beats-only writes the .beats files of a set made before they were, rendering nothing.

Needs the Debian packages of scripts/setup-evaluation.sh.
"""

import argparse
import array
import math
import multiprocessing
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
FREEPATS = "/etc/timidity/freepats.cfg"
PPQ = 480

NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
QUALITIES = {  # intervals above the root; Harte shorthand
    "maj": (0, 4, 7),
    "min": (0, 3, 7),
    "7": (0, 4, 7, 10),
    "maj7": (0, 4, 7, 11),
    "min7": (0, 3, 7, 10),
    "dim": (0, 3, 6),
}

# Phrases as (semitones above the tonic, quality); one chord per bar, or per half bar
# where a phrase holds eight chords.
MAJOR_PHRASES = [
    [(0, "maj"), (9, "min"), (2, "min"), (7, "maj")],           # I vi ii V
    [(0, "maj"), (5, "maj"), (7, "7"), (0, "maj")],             # I IV V7 I
    [(2, "min7"), (7, "7"), (0, "maj7"), (0, "maj7")],          # ii-V-I
    [(0, "maj"), (4, "7"), (9, "min"), (5, "maj")],             # I V/vi vi IV
    [(0, "maj"), (2, "7"), (7, "maj"), (0, "maj")],             # I V/V V I
    [(0, "maj"), (10, "maj"), (5, "maj"), (0, "maj")],          # I bVII IV I (borrowed)
    [(0, "maj"), (5, "min"), (0, "maj"), (7, "7")],             # I iv I V7 (borrowed iv)
    [(5, "maj"), (7, "maj"), (4, "min"), (9, "min")],           # IV V iii vi
    [(0, "maj"), (8, "maj"), (10, "maj"), (0, "maj")],          # I bVI bVII I (borrowed)
    [(9, "min7"), (2, "min7"), (7, "7"), (0, "maj")],           # vi ii V I
    [(0, "maj"), (0, "7"), (5, "maj"), (5, "min")],             # I V/IV IV iv
    [(4, "min7"), (9, "7"), (2, "min7"), (7, "7")],             # iii V/ii ii V
    [(0, "maj"), (11, "dim"), (0, "maj"), (7, "maj")],          # I vii I V
    [(0, "maj"), (7, "maj"), (9, "min"), (5, "maj"), (0, "maj"), (5, "maj"), (7, "7"), (0, "maj")],
    [(2, "min7"), (7, "7"), (0, "maj7"), (9, "7"), (2, "min7"), (7, "7"), (0, "maj"), (0, "maj")],
]
MINOR_PHRASES = [
    [(0, "min"), (5, "min"), (7, "7"), (0, "min")],             # i iv V7 i
    [(0, "min"), (8, "maj"), (3, "maj"), (10, "maj")],          # i VI III VII
    [(0, "min"), (10, "maj"), (8, "maj"), (7, "maj")],          # i VII VI V (descent)
    [(8, "maj"), (5, "min"), (7, "7"), (0, "min")],             # VI iv V7 i
    [(0, "min"), (3, "maj"), (5, "min"), (7, "maj")],           # i III iv V
    [(5, "min7"), (10, "7"), (3, "maj7"), (8, "maj7")],         # iv7 VII7 IIImaj7 VImaj7 (relative ii-V-I)
    [(0, "min"), (2, "dim"), (7, "7"), (0, "min")],             # i ii V7 i
    [(0, "min7"), (5, "min7"), (10, "7"), (3, "maj")],          # i iv VII III
    [(0, "min"), (7, "min"), (8, "maj"), (7, "7")],             # i v VI V7
    [(0, "min"), (8, "maj"), (5, "min"), (7, "maj"), (0, "min"), (3, "maj"), (7, "7"), (0, "min")],
]

# Styles: (name, metre (beats, unit), tempo range, chord program, bass program,
# melody program or None, drums, comping pattern). Programs exist in both chains.
STYLES = [
    ("ballad", (4, 4), (64, 88), 0, 32, 73, False, "block"),
    ("arpeggio", (4, 4), (80, 120), 24, 33, None, False, "arpeggio"),
    ("organ", (4, 4), (90, 130), 16, 34, 65, True, "sustain"),
    ("strings", (4, 4), (60, 84), 48, 42, 56, False, "sustain"),
    ("rock", (4, 4), (110, 150), 27, 34, 29, True, "eighths"),
    ("bossa", (4, 4), (120, 150), 4, 32, 73, True, "syncopated"),
    ("waltz", (3, 4), (100, 150), 0, 32, 40, False, "waltz"),
    ("folk", (6, 8), (100, 140), 25, 33, 73, False, "arpeggio"),
    ("jazz", (4, 4), (100, 160), 26, 32, 66, True, "syncopated"),
    ("brass", (4, 4), (80, 110), 61, 58, 56, True, "block"),
]


class LabelError(Exception):
    """A piece whose notes, labels or rendering disagree; the set is not written."""


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def write_midi(path, events):
    """events: (tick, order, bytes); one track (format 0)."""
    events.sort(key=lambda e: (e[0], e[1]))
    data = bytearray()
    last = 0
    for tick, _, message in events:
        data += vlq(tick - last) + message
        last = tick
    data += vlq(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ))
        f.write(b"MTrk" + struct.pack(">I", len(data)) + data)


class Piece:
    def __init__(self, index, rng):
        self.index = index
        self.rng = rng
        self.style = STYLES[index % len(STYLES)]
        self.minor = rng.random() < 0.4
        self.tonic = rng.randrange(12)
        name, metre, tempi, *_ = self.style
        self.metre = metre
        self.tempo = rng.randrange(tempi[0], tempi[1] + 1)
        self.detune = 0
        # Beats of the metre in quarter notes: 6/8 counts two dotted quarters a bar.
        self.bar_ticks = metre[0] * PPQ * 4 // metre[1]
        self.chords = []  # (start tick, end tick, root pc, quality)
        phrases = MINOR_PHRASES if self.minor else MAJOR_PHRASES
        count = rng.choice([3, 4])
        chosen = [rng.choice(phrases) for _ in range(count)]
        chosen[-1] = rng.choice([p for p in phrases if p[-1][0] == 0])  # end on the tonic
        tick = 0
        for phrase in chosen:
            per_bar = 2 if len(phrase) == 8 else 1
            length = self.bar_ticks // per_bar
            for degree, quality in phrase:
                self.chords.append((tick, tick + length, (self.tonic + degree) % 12, quality))
                tick += length
        self.end_tick = tick

    def seconds(self, tick):
        return tick * 60.0 / (self.tempo * PPQ)

    def arrange(self):
        """Notes (start, end, channel, note, velocity) and the MIDI events."""
        rng = self.rng
        name, metre, _, chord_prog, bass_prog, melody_prog, drums, pattern = self.style
        notes = []
        beat = PPQ * 4 // metre[1]
        if metre == (6, 8):
            beat = PPQ * 3 // 2  # two dotted-quarter beats a bar
        for start, end, root, quality in self.chords:
            pcs = [(root + i) % 12 for i in QUALITIES[quality]]
            # Close voicing between E3 and C5, a random inversion.
            low = rng.randrange(52, 60)
            voicing = sorted(low + ((pc - low) % 12) for pc in pcs)
            length = end - start
            vel = rng.randrange(70, 96)
            if pattern == "block":
                step = beat
                for t in range(start, end, step):
                    for n in voicing:
                        notes.append((t, min(t + step, end), 0, n, vel))
            elif pattern == "sustain":
                for n in voicing:
                    notes.append((start, end, 0, n, vel))
            elif pattern == "arpeggio":
                step = PPQ // 2 if metre != (6, 8) else PPQ // 2
                # The third leads, so that even a short chord sounds its quality.
                third = (root + QUALITIES[quality][1]) % 12
                lead = [n for n in voicing if n % 12 == third]
                rest = [n for n in voicing if n % 12 != third]
                order = lead + rest + [rest[0] + 12] + rest[1:][::-1]
                for k, t in enumerate(range(start, end, step)):
                    n = order[k % len(order)]
                    notes.append((t, end, 0, n, vel))
            elif pattern == "eighths":
                step = PPQ // 2
                for t in range(start, end, step):
                    for n in voicing:
                        notes.append((t, min(t + step - 30, end), 0, n, vel - 10))
            elif pattern == "syncopated":
                hits = [0, PPQ * 3 // 2, PPQ * 5 // 2, PPQ * 7 // 2]
                for h in hits:
                    if start + h < end:
                        for n in voicing:
                            notes.append((start + h, min(start + h + PPQ, end), 0, n, vel))
            elif pattern == "waltz":
                for k, t in enumerate(range(start, end, beat)):
                    if k % 3 != 0:
                        for n in voicing:
                            notes.append((t, min(t + beat - 40, end), 0, n, vel))
            # Bass: the root on the first beat, root or fifth later.
            broot = 36 + (root - 36) % 12
            fifth = None
            if 7 in QUALITIES[quality]:
                fifth = broot + 7
            for k, t in enumerate(range(start, end, beat * 2 if length >= beat * 4 else beat)):
                n = broot if (k % 2 == 0 or fifth is None) else fifth
                notes.append((t, min(end, t + beat * 2), 1, n, 90))
            # Melody: chord tones on the beats, above the comping.
            if melody_prog is not None:
                for t in range(start, end, beat):
                    if rng.random() < 0.75:
                        pc = rng.choice(pcs)
                        n = 72 + (pc - 72) % 12
                        notes.append((t, min(t + beat, end), 2, n, vel + 5))
        events = []
        us = int(60_000_000 / self.tempo)
        events.append((0, 0, b"\xff\x51\x03" + us.to_bytes(3, "big")))
        denom = {4: 2, 8: 3}[metre[1]]
        events.append((0, 0, bytes([0xFF, 0x58, 0x04, metre[0], denom, 24, 8])))
        bend = 8192 + int(round(8192 * self.detune / 200.0))
        for channel, program in ((0, chord_prog), (1, bass_prog), (2, melody_prog if melody_prog is not None else 0)):
            events.append((0, 1, bytes([0xC0 | channel, program])))
            events.append((0, 1, bytes([0xB0 | channel, 7, 100 if channel != 2 else 80])))
            events.append((0, 1, bytes([0xE0 | channel, bend & 0x7F, bend >> 7])))
        for start, end, channel, note, vel in notes:
            events.append((start, 3, bytes([0x90 | channel, note, max(1, min(127, vel))])))
            events.append((end, 2, bytes([0x80 | channel, note, 0])))
        if drums:
            for t in range(0, self.end_tick, beat):
                k = (t // beat) % metre[0]
                hit = 36 if k % 2 == 0 else 38
                events.append((t, 3, bytes([0x99, hit, 90])))
                events.append((t + 60, 2, bytes([0x89, hit, 0])))
                for half in (0, beat // 2):
                    events.append((t + half, 3, bytes([0x99, 42, 60])))
                    events.append((t + half + 30, 2, bytes([0x89, 42, 0])))
        return notes, events

    def check(self, notes):
        """Every chord segment's sounding pitch classes are its tones, root and third included."""
        for start, end, root, quality in self.chords:
            pcs = {(root + i) % 12 for i in QUALITIES[quality]}
            sounding = {n % 12 for s, e, ch, n, v in notes if s < end and e > start}
            if not sounding <= pcs:
                raise LabelError(f"piece {self.index}: bar at {start} sounds {sorted(sounding)} outside {sorted(pcs)}")
            third = (root + QUALITIES[quality][1]) % 12
            if root not in sounding or third not in sounding:
                raise LabelError(f"piece {self.index}: bar at {start} lacks the root or third of its chord")

    def beats(self):
        """(seconds, beat in bar) of every beat from the first bar to the last chord's end: quarter
        notes, or the two dotted quarters of a 6/8 bar."""
        beat = PPQ * 3 // 2 if self.metre == (6, 8) else PPQ * 4 // self.metre[1]
        return [(self.seconds(t), (t % self.bar_ticks) // beat + 1) for t in range(0, self.end_tick, beat)]

    def lab(self, path, total_seconds, ringing_end):
        with open(path, "w") as f:
            merged = []
            chords = list(self.chords)
            # The last chord rings on until the recording dies away.
            last = chords[-1]
            ring_ticks = int(round(min(max(ringing_end, self.seconds(last[1])), total_seconds) * self.tempo * PPQ / 60.0))
            chords[-1] = (last[0], max(last[1], ring_ticks), last[2], last[3])
            end_tick = chords[-1][1]
            for start, end, root, quality in chords:
                label = f"{NAMES[root]}:{quality}"
                if merged and merged[-1][2] == label and merged[-1][1] == start:
                    merged[-1][1] = end
                else:
                    merged.append([start, end, label])
            for start, end, label in merged:
                f.write(f"{self.seconds(start):.6f} {self.seconds(end):.6f} {label}\n")
            if self.seconds(end_tick) < total_seconds:
                f.write(f"{self.seconds(end_tick):.6f} {total_seconds:.6f} N\n")
        return self.seconds(end_tick)


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def wav_seconds(path):
    out = subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def sounding_end(path, start):
    """Seconds at which the recording has died away: the end of the last 50 ms window, after
    start, whose RMS lies within 40 dB of the loudest window. The last chord's release and
    reverberation ring until then, and are labelled as that chord."""
    rate = 8000
    raw = subprocess.run(["sox", "-R", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", str(rate), "-"],
                         check=True, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[: len(raw) // 2 * 2])
    window = rate // 20
    rms = []
    for i in range(0, len(samples) - window + 1, window):
        chunk = samples[i : i + window]
        rms.append(math.sqrt(sum(v * v for v in chunk) / window))
    if not rms:
        return start
    floor = max(rms) / 100.0
    end = start
    for k, value in enumerate(rms):
        if value >= floor:
            end = max(end, (k + 1) * window / rate)
    return end


def render(chain, midi, wav, rate, bits, mono, keep_lead_in=False):
    """keep_lead_in: timidity keeps the silence before the first note (it drops it by
    default, which the basic set's pieces, sounding from the first tick, never had)."""
    tmp = wav + ".tmp.wav"
    if chain == "fluidsynth":
        run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(rate), "-O", "s24" if bits == 24 else "s16",
             "-T", "wav", "-F", tmp, SOUNDFONT, midi])
    else:
        command = ["timidity", "-c", FREEPATS, "-Ow", "-s", str(rate), "-o", tmp, midi]
        if bits == 24:
            command.insert(1, "--output-24bit")
        if keep_lead_in:
            command.insert(1, "--preserve-silence")
        run(command)
    # One format for the reader: plain PCM WAV, channels as asked.
    command = ["sox", "-R", tmp, "-b", str(bits), "-e", "signed-integer"]
    command += ["-c", "1"] if mono else ["-c", "2"]
    run(command + [wav])
    os.remove(tmp)


def write_key(path, tonic, minor, spans, end, total):
    """PATH.key holds the global key; PATH.key.lab the key of every stretch, X where
    nothing sounds. spans: (start seconds, tonic pc, minor) in time order."""
    mode = "minor" if minor else "major"
    with open(path + ".key", "w") as f:
        f.write(f"{NAMES[tonic]}\t{mode}\n")
    rows = []
    if spans[0][0] > 0:
        rows.append((0.0, spans[0][0], "X"))
    for k, (start, pc, is_minor) in enumerate(spans):
        stop = spans[k + 1][0] if k + 1 < len(spans) else end
        label = f"{NAMES[pc]} {'minor' if is_minor else 'major'}"
        if rows and rows[-1][2] == label:
            rows[-1] = (rows[-1][0], stop, label)
        else:
            rows.append((start, stop, label))
    if end < total:
        rows.append((end, total, "X"))
    with open(path + ".key.lab", "w") as f:
        for start, stop, label in rows:
            f.write(f"{start:.6f}\t{stop:.6f}\t{label}\n")


def write_beats(path, beats):
    """PATH.beats: one line per beat, seconds and its place in the bar (1 the bar's first)."""
    with open(path + ".beats", "w") as f:
        for seconds, place in beats:
            f.write(f"{seconds:.6f}\t{place}\n")


def basic_layout(i, seed):
    """A basic piece with its half, chain, format and name; its generator as arrange() needs it."""
    rng = random.Random(seed * 1000 + i)
    piece = Piece(i, rng)
    # Alternate runs of ten pieces, so that both halves hold every style.
    half = "dev" if (i // 10) % 2 == 0 else "heldout"
    chain = "fluidsynth" if half == "dev" else "timidity"
    # Formats: cycle within each half, so each half gets every kind.
    kind = ["44100", "44100", "48000", "22050", "mono", "24bit", "detuned", "44100"][(i // 2) % 8]
    if kind == "detuned":
        piece.detune = rng.choice([-40, -25, 20, 35])
    name = f"{i:03d}-{piece.style[0]}-{NAMES[piece.tonic]}{'m' if piece.minor else ''}-{kind}"
    return piece, half, chain, kind, name


def basic_format(kind):
    """Rate, bits and whether mono; 44.1 kHz stereo 16-bit pieces are also resampled (rates/)."""
    rate = {"48000": 48000, "22050": 22050}.get(kind, 44100)
    bits = 24 if kind == "24bit" else 16
    return rate, bits, kind == "mono"


def basic_piece(job):
    """One piece of the basic set; returns its manifest rows and a line for the log."""
    i, seed, out = job
    piece, half, chain, kind, name = basic_layout(i, seed)
    rate, bits, mono = basic_format(kind)
    notes, events = piece.arrange()
    piece.check(notes)
    midi = os.path.join(out, "midi", name + ".mid")
    write_midi(midi, events)
    wav = os.path.join(out, half, name + ".wav")
    render(chain, midi, wav, rate, bits, mono)
    total = wav_seconds(wav)
    ringing = sounding_end(wav, piece.seconds(piece.end_tick))
    extra = ("basic", piece.style[0], "plain", "none", str(piece.detune))
    spans = [(0.0, piece.tonic, piece.minor)]
    end = piece.lab(os.path.join(out, half, name + ".lab"), total, ringing)
    write_key(os.path.join(out, half, name), piece.tonic, piece.minor, spans, end, total)
    write_beats(os.path.join(out, half, name), piece.beats())
    rows = [(name, half, chain, kind, f"{half}/{name}") + extra]
    if rate == 44100 and not mono and bits == 16:
        for other in (22050, 48000):
            copy = os.path.join(out, "rates", str(other), name)
            run(["sox", "-R", wav, "-r", str(other), copy + ".wav"])
            piece.lab(copy + ".lab", total, ringing)
            write_key(copy, piece.tonic, piece.minor, spans, end, total)
            write_beats(copy, piece.beats())
            rows.append((name, half, chain, f"rate{other}", f"rates/{other}/{name}") + extra)
    return rows, f"{name} ({chain}, {piece.tempo} bpm, {len(piece.chords)} chords, {total:.1f} s)"


# ---------------------------------------------------------------------------------------
# The hard set: denser arrangements, chords beyond triads, inversions, modulations, rubato,
# tunings of up to half a semitone, timbres of our own beside the General MIDI ones, and
# degradations after the mix. Labels still say what the band plays.

HARD_QUALITIES = dict(QUALITIES, **{
    "hdim7": (0, 3, 6, 10),
    "dim7": (0, 3, 6, 9),
    "maj6": (0, 4, 7, 9),
    "min6": (0, 3, 7, 9),
    "7(9)": (0, 4, 7, 10, 14),
    "min7(9)": (0, 3, 7, 10, 14),
    "maj7(9)": (0, 4, 7, 11, 14),
    "sus4": (0, 5, 7),
    "sus2": (0, 2, 7),
})
# Harte's name of the bass note's interval above the root.
DEGREES = {3: "b3", 4: "3", 7: "5", 10: "b7", 11: "7", 9: "6"}

SUS_MAJOR = [
    [(0, "sus2"), (0, "maj"), (7, "sus4"), (7, "maj")],
    [(5, "maj"), (7, "sus4"), (7, "7"), (0, "maj")],
    [(0, "maj"), (9, "min"), (2, "sus4"), (2, "min")],
]
SUS_MINOR = [
    [(0, "min"), (7, "sus4"), (7, "7"), (0, "min")],
    [(0, "sus2"), (0, "min"), (8, "maj"), (10, "sus4")],
]
JAZZ_MAJOR = [
    [(2, "min7"), (7, "7(9)"), (0, "maj7"), (9, "7")],
    [(0, "maj6"), (9, "min7"), (2, "min7"), (7, "7")],
    [(4, "min7"), (9, "7(9)"), (2, "min7(9)"), (7, "7")],
    [(0, "maj7"), (1, "dim7"), (2, "min7"), (7, "7(9)")],
    [(11, "hdim7"), (4, "7"), (9, "min7"), (9, "min6")],
    [(5, "maj7"), (5, "min6"), (0, "maj7(9)"), (0, "maj6")],
    [(2, "min7"), (7, "sus4"), (7, "7"), (0, "maj6")],
    [(0, "maj7"), (9, "min7"), (2, "min7(9)"), (7, "7(9)"), (4, "min7"), (9, "7"), (2, "min7"), (0, "maj7")],
]
JAZZ_MINOR = [
    [(2, "hdim7"), (7, "7"), (0, "min7"), (0, "min6")],
    [(0, "min7"), (5, "min7"), (2, "hdim7"), (7, "7")],
    [(8, "maj7"), (2, "hdim7"), (7, "7(9)"), (0, "min7")],
    [(0, "min7(9)"), (10, "7"), (3, "maj7"), (8, "maj7")],
    [(0, "min6"), (11, "dim7"), (0, "min7"), (5, "7")],
]
# (degree, quality, bass interval above the chord's root)
INVERSION_MAJOR = [
    [(0, "maj", 0), (7, "maj", 4), (9, "min", 0), (0, "maj", 7)],
    [(5, "maj", 0), (0, "maj", 4), (2, "min7", 0), (7, "7", 0)],
    [(0, "maj", 0), (0, "7", 10), (5, "maj", 4), (5, "min", 3)],
    [(5, "maj", 0), (0, "maj", 7), (7, "7", 0), (0, "maj", 0)],
    [(0, "maj", 4), (5, "maj", 0), (7, "7", 4), (0, "maj", 0)],
    [(9, "min", 0), (9, "min", 7), (5, "maj7", 0), (7, "7", 10)],
]
INVERSION_MINOR = [
    [(0, "min", 0), (7, "7", 4), (0, "min", 0), (10, "maj", 0)],
    [(5, "min", 0), (0, "min", 7), (7, "7", 0), (0, "min", 0)],
    [(0, "min", 0), (10, "maj", 4), (8, "maj", 0), (7, "7", 0)],
    [(8, "maj", 0), (5, "min", 3), (7, "7", 4), (0, "min", 0)],
    [(0, "min", 3), (5, "min", 0), (7, "7", 10), (0, "min", 3)],
]

# Keys a piece may move to, as (semitones above the home tonic, minor).
MODULATIONS_MAJOR = [(7, False), (5, False), (2, False), (9, True), (3, False)]
MODULATIONS_MINOR = [(3, False), (7, True), (5, True), (2, True)]

# Styles: name, metre, tempo range (quarter notes a minute), comping pattern, programs of comp, pad (or None), bass,
# lead, and the drum groove. Every program exists in both chains.
HARD_STYLES = [
    ("rock", (4, 4), (100, 140), "eighths", 27, 16, 34, 29, "rock"),
    ("house", (4, 4), (118, 128), "offbeat", 0, 94, 38, 80, "house"),
    ("reggae", (4, 4), (70, 96), "offbeat", 16, None, 33, 65, "onedrop"),
    ("bossa", (4, 4), (120, 150), "bossa", 24, 48, 32, 73, "bossa"),
    ("synthpop", (4, 4), (100, 124), "eighths", 5, 88, 38, 80, "pop"),
    ("organtrio", (4, 4), (110, 150), "syncopated", 16, None, 32, 66, "swing"),
    ("soul", (4, 4), (80, 104), "stabs", 4, 48, 33, 56, "soul"),
    ("blues", (12, 8), (72, 96), "triplets", 27, 16, 33, 66, "shuffle"),
    ("rnb", (12, 8), (90, 118), "triplets", 0, 48, 33, 65, "shuffle"),
    ("ska", (4, 4), (140, 170), "offbeat", 27, None, 33, 56, "ska"),
]
TEXTURES = ["lead", "power", "drums", "walking", "jazz", "inversion", "plain"]
DEGRADATIONS = ["none", "reverb", "compress", "mp3", "noise", "phone"]
# Self-made timbres of each half: comp, pad, bass, lead.
OWN_TIMBRES = {
    "dev": {"comp": ("fm", "additive"), "pad": "additive", "bass": "fmbass", "lead": "vowel"},
    "heldout": {"comp": ("pluck", "fm2"), "pad": "fm2", "bass": "pluck", "lead": "vowel2"},
}
CHANNELS = {"comp": 0, "bass": 1, "lead": 2, "pad": 3, "power": 4}
POWER_PROGRAM = 30
RATE = 44100
RELEASE = 3500  # samples of a self-made note's fade after its end


class TempoMap:
    """Seconds of every tick; the tempo may change at each quarter note."""

    def __init__(self, tempos):
        self.tempos = tempos  # quarter notes a minute, one per quarter note
        self.starts = [0.0]
        for bpm in tempos:
            self.starts.append(self.starts[-1] + 60.0 / bpm)

    def seconds(self, tick):
        q = min(tick // PPQ, len(self.tempos) - 1)
        return self.starts[q] + (tick - q * PPQ) * 60.0 / (self.tempos[q] * PPQ)

    def events(self):
        out = []
        last = None
        for q, bpm in enumerate(self.tempos):
            us = int(round(60_000_000 / bpm))
            if us != last:
                out.append((q * PPQ, 0, b"\xff\x51\x03" + us.to_bytes(3, "big")))
                last = us
        return out


def scale_of(tonic, minor):
    steps = (0, 2, 3, 5, 7, 8, 11) if minor else (0, 2, 4, 5, 7, 9, 11)
    return {(tonic + s) % 12 for s in steps}


class HardPiece:
    def __init__(self, index, seed):
        rng = random.Random(f"hard-{seed}-{index}")
        self.rng = rng
        self.index = index
        # Pieces come in pairs, one in each half, that share texture, degradation, tuning
        # range, rubato and modulation, so every group is in both halves.
        pair = index // 2
        self.half = "dev" if index % 2 == 0 else "heldout"
        self.style = HARD_STYLES[(pair + 5 * (index % 2)) % len(HARD_STYLES)]
        self.texture = TEXTURES[pair % len(TEXTURES)]
        self.degradation = DEGRADATIONS[pair % len(DEGRADATIONS)]
        self.tuning = [0, rng.randint(-50, -21), rng.randint(21, 50), rng.randint(-20, -5),
                       rng.randint(5, 20)][pair % 5]
        self.rubato = pair % 3 == 1
        self.modulates = pair % 4 == 2
        self.own = self.own_parts(pair)
        self.lead_db = 0.0
        if self.texture == "lead":
            self.lead_db = rng.uniform(0, 9)
        self.minor = rng.random() < 0.4
        self.tonic = rng.randrange(12)
        _, metre, tempi, *_ = self.style
        self.metre = metre
        self.bar_ticks = metre[0] * PPQ * 4 // metre[1]
        self.beat = PPQ * 3 // 2 if metre[1] == 8 else PPQ
        self.tempo = rng.randrange(tempi[0], tempi[1] + 1)
        self.compose()

    def own_parts(self, pair):
        """Which parts our own synthesiser plays, and with which timbre."""
        timbres = OWN_TIMBRES[self.half]
        own = {}
        if pair % 2 == 0:
            own["comp"] = timbres["comp"][(pair // 2) % 2]
        if pair % 3 == 1:
            own["pad"] = timbres["pad"]
        if pair % 4 == 3:
            own["bass"] = timbres["bass"]
        if self.texture == "lead" and (pair // len(TEXTURES)) % 2 == 0:
            own["lead"] = timbres["lead"]
        return own

    def phrases(self, minor):
        if self.texture == "jazz":
            return JAZZ_MINOR if minor else JAZZ_MAJOR
        if self.texture == "inversion":
            return INVERSION_MINOR if minor else INVERSION_MAJOR
        return (MINOR_PHRASES + SUS_MINOR) if minor else (MAJOR_PHRASES + SUS_MAJOR)

    def compose(self):
        """Chords (start, end, root, quality, bass interval) and key spans (start tick, tonic,
        minor). A lead-in of one or two beats is silent."""
        rng = self.rng
        # Three to five phrases of four bars, 30 to 60 seconds.
        phrase = 4 * self.bar_ticks * 60.0 / (self.tempo * PPQ)
        count = rng.choice([c for c in (3, 4, 5) if 28 <= c * phrase <= 52] or [3])
        keys = [(self.tonic, self.minor)] * count
        if self.modulates and count >= 3:
            shift, other_minor = rng.choice(MODULATIONS_MINOR if self.minor else MODULATIONS_MAJOR)
            away = rng.choice([[1], [1, 2]] if count > 3 else [[1]])
            for k in away:
                keys[k] = ((self.tonic + shift) % 12, other_minor)
        self.lead_in = self.beat * rng.choice([1, 2])
        tick = self.lead_in
        self.chords = []
        self.keys = []
        for k, (tonic, minor) in enumerate(keys):
            options = self.phrases(minor)
            if k == count - 1 or (k + 1 < count and keys[k + 1] != keys[k]):
                options = [p for p in options if p[-1][0] == 0]  # cadence in the phrase's key
            phrase = rng.choice(options)
            if not self.keys or self.keys[-1][1:] != (tonic, minor):
                self.keys.append((tick, tonic, minor))
            per_bar = 2 if len(phrase) == 8 else 1
            length = self.bar_ticks // per_bar
            for chord in phrase:
                degree, quality = chord[:2]
                bass = chord[2] if len(chord) > 2 else 0
                self.chords.append((tick, tick + length, (tonic + degree) % 12, quality, bass))
                tick += length
        self.end_tick = tick
        quarters = tick // PPQ + 8
        tempos = [float(self.tempo)] * quarters
        if self.rubato:
            depth = rng.uniform(0.08, 0.15)
            period = rng.uniform(10, 24)
            phase = rng.uniform(0, 2 * math.pi)
            last_bar = (tick - self.bar_ticks) // PPQ
            tempos = []
            for q in range(quarters):
                bpm = self.tempo * (1 + depth * math.sin(2 * math.pi * q / period + phase))
                if q >= last_bar:  # a ritardando into the last chord
                    bpm *= max(0.7, 1 - 0.06 * (q - last_bar + 1))
                tempos.append(round(bpm, 2))
        self.tempo_map = TempoMap(tempos)

    def seconds(self, tick):
        return self.tempo_map.seconds(tick)

    def beats(self):
        """(seconds, beat in bar) of every beat from the first bar (after the silent lead-in) to
        the last chord's end, on the tempo map, rubato and ritardando included; a bar of 12/8
        counts four dotted quarters."""
        return [(self.seconds(t), (t - self.lead_in) % self.bar_ticks // self.beat + 1)
                for t in range(self.lead_in, self.end_tick, self.beat)]

    def label(self, root, quality, bass):
        text = f"{NAMES[root]}:{quality}"
        return text + (f"/{DEGREES[bass]}" if bass else "")

    def name(self):
        flags = ("-rubato" if self.rubato else "") + ("-mod" if self.modulates else "")
        key = f"{NAMES[self.tonic]}{'m' if self.minor else ''}"
        return f"h{self.index:03d}-{self.style[0]}-{key}-{self.texture}-{self.degradation}{flags}"

    def voicing(self, root, intervals):
        """Close voicing above E3; five-tone chords leave the root to the bass."""
        if len(intervals) == 5:
            intervals = intervals[1:]
        low = self.rng.randrange(52, 60)
        return sorted(low + ((root + i - low) % 12) for i in intervals)

    def arrange(self):
        """Notes (start, end, part, note, velocity, role). Roles: harmony, power, bass and
        passing (a walking bass's step between chord tones) carry the chord; lead and melody
        sit above it, the lead with passing and neighbour tones and suspensions."""
        rng = self.rng
        pattern, pad_prog = self.style[3], self.style[5]
        notes = []
        use_pad = pad_prog is not None or self.texture == "power"
        for k, (start, end, root, quality, bass) in enumerate(self.chords):
            intervals = HARD_QUALITIES[quality]
            voicing = self.voicing(root, intervals)
            vel = rng.randrange(72, 96)
            if self.texture == "power":
                self.power(notes, start, end, root, intervals)
            else:
                self.comp(notes, pattern, start, end, voicing, vel)
            if use_pad:
                for n in voicing:
                    notes.append((start, end, "pad", n, vel - 15, "harmony"))
            following = self.chords[k + 1] if k + 1 < len(self.chords) else None
            self.bassline(notes, start, end, root, intervals, bass, following)
        if self.texture == "lead":
            self.lead(notes)
        elif rng.random() < 0.5:
            self.melody(notes)
        return notes

    def comp(self, notes, pattern, start, end, voicing, vel):
        beat = self.beat
        if pattern == "eighths":
            hits = [(t, PPQ // 2 - 30) for t in range(0, end - start, PPQ // 2)]
        elif pattern == "offbeat":
            hits = [(t + beat // 2, beat // 3) for t in range(0, end - start, beat)]
        elif pattern == "bossa":
            hits = [(t, PPQ * 3 // 4) for t in (0, PPQ * 3 // 2, PPQ * 3)]
        elif pattern == "syncopated":
            hits = [(t, PPQ) for t in (0, PPQ * 3 // 2, PPQ * 5 // 2, PPQ * 7 // 2)]
        elif pattern == "stabs":
            hits = [(t, PPQ // 2) for t in (0, PPQ * 3 // 2, PPQ * 3)]
        else:  # triplets: every eighth of a 12/8 bar, the beats accented
            hits = [(t, PPQ // 2 - 20) for t in range(0, end - start, PPQ // 2)]
        for offset, length in hits:
            t = start + offset
            if t < end:
                accent = 10 if offset % beat == 0 else 0
                for n in voicing:
                    notes.append((t, min(t + length, end), "comp", n, vel + accent - 8, "harmony"))

    def power(self, notes, start, end, root, intervals):
        """Overdriven root, fifth and octave in palm-muted eighths (octaves alone where the
        chord has no perfect fifth); the pad plays the whole chord, third included."""
        low = 40 + (root - 40) % 12
        chord = [low, low + 7, low + 12] if 7 in intervals else [low, low + 12]
        step = PPQ // 2
        for t in range(start, end, step):
            for n in chord:
                notes.append((t, min(t + step - 20, end), "power", n, 100, "power"))

    def bassline(self, notes, start, end, root, intervals, bass, following):
        beat = self.beat
        low = 33 + (root - 33) % 12
        if bass:
            note = 33 + (root + bass - 33) % 12
            for t in range(start, end, beat * 2):
                notes.append((t, min(end, t + beat * 2), "bass", note, 92, "bass"))
            return
        if self.texture == "walking":
            self.walk(notes, start, end, low, intervals, following)
            return
        fifth = low + 7 if 7 in intervals else None
        step = beat * 2 if end - start >= beat * 4 else beat
        for k, t in enumerate(range(start, end, step)):
            note = low if (k % 2 == 0 or fifth is None) else fifth
            notes.append((t, min(end, t + step), "bass", note, 92, "bass"))

    def walk(self, notes, start, end, low, intervals, following):
        """Quarter notes: the root, chord tones above it, and a step into the next root."""
        beat = self.beat
        steps = (end - start) // beat
        above = sorted({low + i % 12 for i in intervals if i % 12})
        line = [low] + [self.rng.choice(above) for _ in range(steps - 1)]
        line[1:] = sorted(line[1:])
        if following is not None and steps >= 2:
            target = 33 + (following[2] + following[4] - 33) % 12
            line[-1] = target + self.rng.choice([-1, 1])
        for k, note in enumerate(line):
            t = start + k * beat
            # The step into the next root passes, even where it meets a tone of this chord.
            role = "passing" if following is not None and steps >= 2 and k == steps - 1 else "bass"
            notes.append((t, t + beat, "bass", note, 92, role))

    def key_at(self, tick):
        current = self.keys[0]
        for span in self.keys:
            if span[0] <= tick:
                current = span
        return current[1], current[2]

    def lead(self, notes):
        """Chord tones on the strong beats; passing and neighbour tones between them, and
        at a change of chord a suspension: the last note held, resolving a step down."""
        rng = self.rng
        beat = self.beat
        prev = None
        for start, end, root, quality, _ in self.chords:
            pcs = {(root + i) % 12 for i in HARD_QUALITIES[quality]}
            tonic, minor = self.key_at(start)
            scale = sorted(n for n in range(62, 90) if n % 12 in scale_of(tonic, minor) | pcs)
            tones = [n for n in range(67, 85) if n % 12 in pcs]
            for k, t in enumerate(range(start, end, beat)):
                stop = min(t + beat, end)
                near = min(tones, key=lambda n: (abs(n - (prev or 76)), n))
                if k == 0 and prev is not None and prev % 12 not in pcs and rng.random() < 0.6:
                    below = [n for n in tones if 1 <= prev - n <= 2]
                    if below:
                        half = t + (stop - t) // 2
                        notes.append((t, half, "lead", prev, 100, "lead"))
                        notes.append((half, stop, "lead", below[0], 100, "lead"))
                        prev = below[0]
                        continue
                if k % 2 == 0 or rng.random() < 0.3:
                    notes.append((t, stop, "lead", near, 100, "lead"))
                    prev = near
                    continue
                # A chord tone, then a step away from it: a passing or neighbour tone.
                half = t + (stop - t) // 2
                i = scale.index(near) if near in scale else 1
                other = scale[max(0, min(len(scale) - 1, i + rng.choice([-1, 1])))]
                notes.append((t, half, "lead", near, 96, "lead"))
                notes.append((half, stop, "lead", other, 96, "lead"))
                prev = other

    def melody(self, notes):
        for start, end, root, quality, _ in self.chords:
            pcs = [(root + i) % 12 for i in HARD_QUALITIES[quality]]
            for t in range(start, end, self.beat):
                if self.rng.random() < 0.7:
                    n = 72 + (self.rng.choice(pcs) - 72) % 12
                    notes.append((t, min(t + self.beat, end), "lead", n, 90, "melody"))

    def check(self, notes):
        """Each chord segment's band (harmony, power and bass, a walking bass's passing steps
        aside) sounds exactly its chord's pitch classes, all of them, the bass note lowest;
        a passing step is short, off the chord's first beat and a step from the next note."""
        carrying = [n for n in notes if n[5] in ("harmony", "power", "bass")]
        where = f"piece h{self.index:03d}"
        for start, end, root, quality, bass in self.chords:
            label = self.label(root, quality, bass)
            pcs = {(root + i) % 12 for i in HARD_QUALITIES[quality]}
            band = [n for n in carrying if n[0] < end and n[1] > start]
            sounding = {n[3] % 12 for n in band}
            if sounding != pcs:
                raise LabelError(f"{where}: {label} at tick {start} sounds {sorted(sounding)}, not {sorted(pcs)}")
            third = (root + HARD_QUALITIES[quality][1]) % 12
            others = {n[3] % 12 for n in band if n[5] != "power"}
            if root not in sounding or third not in others:
                raise LabelError(f"{where}: {label} at tick {start} lacks its root, "
                                 "or its third outside the power chords")
            lowest = min(n[3] for n in band)
            if lowest % 12 != (root + bass) % 12:
                raise LabelError(f"{where}: {label} at tick {start} has {NAMES[lowest % 12]} lowest")
        basses = sorted((n for n in notes if n[2] == "bass"), key=lambda n: n[0])
        for k, n in enumerate(basses):
            if n[5] != "passing":
                continue
            following = basses[k + 1] if k + 1 < len(basses) else None
            on_chord = any(c[0] == n[0] for c in self.chords)
            if on_chord or n[1] - n[0] > self.beat or following is None or abs(following[3] - n[3]) > 2:
                raise LabelError(f"{where}: the bass's passing note at tick {n[0]} is not a step between chord tones")

    def lab(self, path, total, ringing):
        """The chord labels; returns the end of the last chord (it rings until the recording
        dies away)."""
        rows = [[0.0, self.seconds(self.lead_in), "N"]]
        for start, end, root, quality, bass in self.chords:
            label = self.label(root, quality, bass)
            a, b = self.seconds(start), self.seconds(end)
            if rows[-1][2] == label:
                rows[-1][1] = b
            else:
                rows.append([a, b, label])
        rows[-1][1] = min(max(ringing, rows[-1][1]), total)
        end = rows[-1][1]
        if end < total:
            rows.append([end, total, "N"])
        with open(path, "w") as f:
            for a, b, label in rows:
                f.write(f"{a:.6f} {b:.6f} {label}\n")
        return end

    def midi_events(self, notes, part, program):
        """One part's MIDI: tempo map, metre, program, volume, the tuning's pitch bend."""
        channel = CHANNELS[part]
        events = self.tempo_map.events()
        denom = {4: 2, 8: 3}[self.metre[1]]
        events.append((0, 0, bytes([0xFF, 0x58, 0x04, self.metre[0], denom, 24, 8])))
        bend = 8192 + int(round(8192 * self.tuning / 200.0))
        events.append((0, 1, bytes([0xC0 | channel, program])))
        events.append((0, 1, bytes([0xB0 | channel, 7, 100])))
        events.append((0, 1, bytes([0xE0 | channel, bend & 0x7F, bend >> 7])))
        for start, end, p, note, vel, _ in notes:
            if p == part:
                events.append((start, 3, bytes([0x90 | channel, note, max(1, min(127, vel))])))
                events.append((end, 2, bytes([0x80 | channel, note, 0])))
        return events

    def drum_events(self):
        """The style's groove from the lead-in to the last chord; heavy drums hit harder and
        crash at every phrase."""
        heavy = self.texture == "drums"
        groove = self.style[8]
        beat, bar = self.beat, self.bar_ticks
        eighth = PPQ // 2
        hits = []  # (offset in the bar, note, velocity)
        if groove == "rock":
            hits = [(0, 36, 100), (2 * PPQ, 36, 95), (2 * PPQ + eighth, 36, 80), (PPQ, 38, 105), (3 * PPQ, 38, 105)]
            hits += [(t, 42, 70) for t in range(0, bar, eighth)]
        elif groove == "house":
            hits = [(t, 36, 105) for t in range(0, bar, PPQ)] + [(PPQ, 39, 90), (3 * PPQ, 39, 90)]
            hits += [(t + eighth, 46, 70) for t in range(0, bar, PPQ)] + [(t, 42, 50) for t in range(0, bar, PPQ // 4)]
        elif groove == "onedrop":
            hits = [(2 * PPQ, 36, 100), (2 * PPQ, 37, 95)] + [(t, 42, 65) for t in range(0, bar, eighth)]
        elif groove == "ska":
            hits = [(0, 36, 95), (2 * PPQ, 36, 90), (PPQ, 38, 100), (3 * PPQ, 38, 100)]
            hits += [(t + eighth, 42, 75) for t in range(0, bar, PPQ)]
        elif groove == "bossa":
            hits = [(0, 36, 85), (PPQ + eighth, 36, 75), (2 * PPQ, 36, 85), (3 * PPQ + eighth, 36, 75)]
            hits += [(t, 37, 80) for t in (0, 3 * eighth, 6 * eighth)] + [(t, 42, 55) for t in range(0, bar, eighth)]
        elif groove == "pop":
            hits = [(0, 36, 100), (2 * PPQ, 36, 100), (PPQ, 38, 100), (3 * PPQ, 39, 95), (3 * PPQ, 38, 90)]
            hits += [(t, 42, 65) for t in range(0, bar, eighth)]
        elif groove == "swing":
            hits = [(0, 51, 80), (PPQ, 51, 85), (PPQ + 2 * PPQ // 3, 51, 70), (2 * PPQ, 51, 80), (3 * PPQ, 51, 85),
                    (3 * PPQ + 2 * PPQ // 3, 51, 70), (PPQ, 44, 70), (3 * PPQ, 44, 70), (0, 36, 60)]
        elif groove == "soul":
            hits = [(0, 36, 100), (2 * PPQ + eighth, 36, 90), (PPQ, 38, 105), (3 * PPQ, 38, 105)]
            hits += [(t, 42, 55) for t in range(0, bar, PPQ // 4)]
        else:  # shuffle: 12/8, four dotted-quarter beats of three eighths
            hits = [(0, 36, 95), (2 * beat, 36, 90), (beat, 38, 100), (3 * beat, 38, 100)]
            hits += [(t, 42 if t % beat else 51, 65) for t in range(0, bar, eighth)]
        events = []
        for bar_start in range(self.lead_in, self.end_tick, bar):
            for offset, note, vel in hits:
                t = bar_start + offset
                if t < self.end_tick:
                    vel = min(127, vel + 25) if heavy else vel
                    events.append((t, 3, bytes([0x99, note, vel])))
                    events.append((t + 60, 2, bytes([0x89, note, 0])))
        phrase = 4 * bar
        for t in range(self.lead_in, self.end_tick, bar if heavy else phrase):
            if heavy or (t - self.lead_in) % phrase == 0:
                events.append((t, 3, bytes([0x99, 49, 127 if heavy else 90])))
                events.append((t + 60, 2, bytes([0x89, 49, 0])))
        return self.tempo_map.events() + events


# Our own timbres, drawn sample by sample from tables (standard library only, so plain
# lists and arrays: each note is a few list comprehensions).
TABLE = 4096
MASK = TABLE - 1
SINE = [math.sin(2 * math.pi * k / TABLE) for k in range(TABLE)]


def frequency(note, cents):
    return 440.0 * 2 ** ((note - 69 + cents / 100.0) / 12)


def harmonic_table(amps):
    """One period of the sum of harmonics (number, amplitude), peak 1."""
    table = [sum(a * SINE[(h * k) & MASK] for h, a in amps) for k in range(TABLE)]
    peak = max(abs(v) for v in table) or 1.0
    return [v / peak for v in table]


def envelope(n, attack, release, decay=None):
    """Linear attack and release (in samples), an exponential decay (seconds) between."""
    attack = max(1, min(attack, n // 3))
    release = max(1, min(release, n // 3))
    if decay:
        rate = -1.0 / (decay * RATE)
        env = [math.exp(rate * k) for k in range(n)]
    else:
        env = [1.0] * n
    for k in range(attack):
        env[k] *= k / attack
    for k in range(release):
        env[n - 1 - k] *= k / release
    return env


def formant_amps(f0, formants):
    """Harmonic amplitudes of a voice: a 1/h source shaped by resonances (centre, width,
    gain) up to 5 kHz."""
    amps = []
    for h in range(1, int(5000 / f0) + 1):
        f = h * f0
        gain = sum(g / (1 + ((f - c) / w) ** 2) for c, w, g in formants)
        amps.append((h, gain / h ** 0.5))
    return amps


VOWELS = {
    "a": [(800, 90, 1.0), (1150, 100, 0.6), (2900, 140, 0.25)],
    "o": [(450, 70, 1.0), (800, 90, 0.5), (2830, 150, 0.15)],
    "e": [(400, 60, 1.0), (2000, 110, 0.45), (2550, 140, 0.3)],
}


class Synth:
    """Renders one part's notes with one of our timbres into a mono buffer."""

    def __init__(self, timbre, cents, seconds, rng):
        self.timbre = timbre
        self.cents = cents
        self.seconds = seconds
        self.rng = rng
        self.tables = {}

    def note(self, note, length):
        f = frequency(note, self.cents)
        t = self.timbre
        if t == "additive":  # drawbar organ
            return self.table_tone(("organ", note), [(1, 1.0), (2, 0.7), (3, 0.45), (4, 0.3), (6, 0.18), (8, 0.12)],
                                   f, envelope(length, 400, RELEASE))
        if t == "fm":  # electric piano: the index and the tone decay together
            return self.fm(f, length, 1.0, 2.2, 0.35, 1.6, 40)
        if t == "fmbass":
            return self.fm(f, length, 1.0, 1.6, 0.2, 1.0, 80)
        if t == "fm2":  # reed: odd harmonics from a modulator an octave up, index with the swell
            return self.fm(f, length, 2.0, 1.4, None, None, 3500)
        if t == "pluck":
            return self.pluck(f, length)
        vowels = "a" if t == "vowel" else self.rng.choice("oe")
        rate_hz, depth = (5.6, 0.012) if t == "vowel" else (4.7, 0.02)
        return self.voice(note, f, length, VOWELS[vowels], rate_hz, depth)

    def table_tone(self, key, amps, f, env):
        if key not in self.tables:
            self.tables[key] = harmonic_table(amps)
        table = self.tables[key]
        step = f * TABLE / RATE
        return [table[int(k * step) & MASK] * e for k, e in enumerate(env)]

    def fm(self, f, length, ratio, index, index_decay, amp_decay, attack):
        env = envelope(length, attack, RELEASE, amp_decay)
        step_c = f * TABLE / RATE
        step_m = step_c * ratio
        scale = TABLE / (2 * math.pi)
        if index_decay:
            rate = -1.0 / (index_decay * RATE)
            idx = [scale * (index * math.exp(rate * k) + 0.3) for k in range(length)]
        else:
            idx = [scale * index * (0.4 + 0.6 * e) for e in env]
        return [SINE[int(k * step_c + i * SINE[int(k * step_m) & MASK]) & MASK] * e
                for k, (i, e) in enumerate(zip(idx, env))]

    def pluck(self, f, length):
        """Karplus-Strong: a noise burst circulating through a delay of one period, a
        two-point average and a linear interpolation for the fraction of a sample."""
        period = RATE / f
        p = int(period - 0.5)
        frac = period - 0.5 - p
        decay = 2.5 if f < 150 else 1.4
        loss = 10 ** (-3 * period / (RATE * decay))
        a, b, c = loss * 0.5 * (1 - frac), loss * 0.5, loss * 0.5 * frac
        burst = [self.rng.uniform(-1, 1) for _ in range(p + 2)]
        mean = sum(burst) / len(burst)
        y = [(burst[k] + burst[k - 1]) * 0.5 - mean for k in range(len(burst))]
        while len(y) < length:
            m = len(y)
            # A period at a time: each new sample needs only samples a period or more back.
            taps = zip(y[m - p:m], y[m - p - 1:m - 1], y[m - p - 2:m - 2])
            y.extend([a * x0 + b * x1 + c * x2 for x0, x1, x2 in taps])
        env = envelope(length, 20, RELEASE)
        return [v * e for v, e in zip(y, env)]

    def voice(self, note, f, length, vowel, rate_hz, depth):
        """Sung vowel: harmonics through formants, vibrato that sets in after 0.2 s."""
        key = ("voice", note, id(vowel))
        if key not in self.tables:
            self.tables[key] = harmonic_table(formant_amps(f, vowel))
        table = self.tables[key]
        step = f * TABLE / RATE
        vstep = rate_hz * TABLE / RATE
        onset = int(0.2 * RATE)
        phase = 0.0
        out = []
        env = envelope(length, 2200, RELEASE)
        incs = [step * (1 + depth * min(1.0, max(0, k - onset) / onset) * SINE[int(k * vstep) & MASK])
                for k in range(length)]
        for inc, e in zip(incs, env):
            phase += inc
            out.append(table[int(phase) & MASK] * e)
        return out

    def render(self, notes, total):
        buf = array.array("d", bytes(8 * total))
        for start, end, note in notes:
            s = int(round(self.seconds(start) * RATE))
            n = int(round((self.seconds(end) - self.seconds(start)) * RATE))
            n = min(n + RELEASE, total - s)
            if n <= 0:
                continue
            tone = self.note(note, n)
            buf[s:s + n] = array.array("d", map(float.__add__, buf[s:s + n], tone))
        return buf


def write_stem(path, buf):
    """A mono buffer as a 16-bit stereo WAV, peak at -1 dBFS."""
    peak = max(max(buf), -min(buf)) or 1.0
    gain = 0.89 * 32767 / peak
    mono = array.array("h", [int(v * gain) for v in buf])
    stereo = array.array("h", bytes(4 * len(mono)))
    stereo[0::2] = mono
    stereo[1::2] = mono
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(stereo.tobytes())


def sox_stat(path):
    """RMS and peak amplitude of a recording, as sox measures them."""
    err = subprocess.run(["sox", path, "-n", "stat"], check=True, capture_output=True, text=True).stderr
    values = {}
    for line in err.splitlines():
        key, _, value = line.partition(":")
        try:
            values[" ".join(key.split())] = float(value)
        except ValueError:
            pass
    return values["RMS amplitude"], max(values["Maximum amplitude"], -values["Minimum amplitude"])


def mix(inputs, out, effects=()):
    """Sums (path, gain) inputs, scaled together so the sum cannot clip, then the effects."""
    peaks = sum(gain * sox_stat(path)[1] for path, gain in inputs)
    scale = 0.95 / peaks if peaks > 0.95 else 1.0
    command = ["sox", "-R"] + (["-m"] if len(inputs) > 1 else [])
    for path, gain in inputs:
        command += ["-v", f"{gain * scale:.6f}", path]
    run(command + ["-b", "16", out] + list(effects))


# Loudness of each part against the comping (RMS), before the drums and the lead.
LEVELS = {"comp": 1.0, "power": 1.1, "pad": 0.45, "bass": 0.8}


def degrade(kind, rng, source, out, work):
    """The degradation after the mix; the result is 44.1 kHz stereo 16-bit at -1 dBFS."""
    normal = ["gain", "-n", "-1"]
    if kind == "reverb":
        run(["sox", "-R", source, "-b", "16", out, "pad", "0", "2", "reverb", str(rng.randint(40, 85)), "50",
             str(rng.randint(50, 100)), "100", str(rng.randint(0, 20))] + normal)
    elif kind == "compress":
        run(["sox", "-R", source, "-b", "16", out, "compand", "0.005,0.12", "6:-70,-70,-40,-24,-20,-12,0,-6",
             "0", "-60", "0.02"] + normal)
    elif kind == "mp3":
        mp3 = os.path.join(work, "round.mp3")
        decoded = os.path.join(work, "round.wav")
        run(["ffmpeg", "-nostdin", "-y", "-i", source, "-c:a", "libmp3lame", "-b:a", "128k", "-bitexact", mp3])
        run(["ffmpeg", "-nostdin", "-y", "-i", mp3, "-c:a", "pcm_s16le", "-bitexact", "-map_metadata", "-1", decoded])
        run(["sox", "-R", decoded, "-b", "16", "-c", "2", "-r", str(RATE), out] + normal)
    elif kind == "noise":
        snr = rng.uniform(20, 30)
        noise = os.path.join(work, "noise.wav")
        run(["sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "16", noise, "synth", f"{wav_seconds(source):.3f}",
             "pinknoise"])
        signal_rms, noise_rms = sox_stat(source)[0], sox_stat(noise)[0]
        mix([(source, 1.0), (noise, signal_rms / noise_rms / 10 ** (snr / 20))], out, normal)
    elif kind == "phone":
        narrow = os.path.join(work, "phone.wav")
        run(["sox", "-R", source, "-c", "1", "-b", "16", narrow, "sinc", "-t", "100", "300-3400", "rate", "8000"])
        run(["sox", "-R", narrow, "-c", "2", "-b", "16", out, "rate", str(RATE)] + normal)
    else:
        run(["sox", "-R", source, "-b", "16", out] + normal)


def first_sound(path):
    """Seconds of the first sample within 50 dB of the recording's peak."""
    with wave.open(path) as w:
        channels, rate = w.getnchannels(), w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    floor = max(max(samples), -min(samples)) / 316.0
    for k, v in enumerate(samples):
        if abs(v) > floor:
            return k // channels / rate
    return None


def check_start(path, seconds, where):
    """A rendered part starts where its first note is (a renderer that drops the silence
    before it, or adds some, shifts the part against the labels)."""
    heard = first_sound(path)
    if heard is None:
        raise LabelError(f"{where} is silent")
    if abs(heard - seconds) > 0.05:
        raise LabelError(f"{where} starts sounding at {heard:.3f} s, its first note is at {seconds:.3f} s")


def hard_piece(job):
    index, seed, out = job
    piece = HardPiece(index, seed)
    notes = piece.arrange()
    piece.check(notes)
    name, half = piece.name(), piece.half
    chain = "fluidsynth" if half == "dev" else "timidity"
    style = piece.style
    programs = {"comp": style[4], "pad": style[5] if style[5] is not None else 16, "bass": style[6],
                "lead": style[7], "power": POWER_PROGRAM}
    work = tempfile.mkdtemp(prefix="tonalyx-hard-")
    total = int((piece.seconds(piece.end_tick) + 3) * RATE)
    synth_rng = random.Random(f"synth-{seed}-{index}")
    stems = {}
    for part in sorted({n[2] for n in notes}):
        path = os.path.join(work, part + ".wav")
        if part in piece.own:
            synth = Synth(piece.own[part], piece.tuning, piece.seconds, synth_rng)
            write_stem(path, synth.render([(s, e, n) for s, e, p, n, _, _ in notes if p == part], total))
        else:
            midi = os.path.join(out, "hard", "midi", f"{name}-{part}.mid")
            write_midi(midi, piece.midi_events(notes, part, programs[part]))
            render(chain, midi, path, RATE, 16, False, True)
            first = min(n[0] for n in notes if n[2] == part)
            check_start(path, piece.seconds(first), f"{name}: the {part}")
        stems[part] = path
    drums = os.path.join(work, "drums.wav")
    midi = os.path.join(out, "hard", "midi", f"{name}-drums.mid")
    write_midi(midi, piece.drum_events())
    render(chain, midi, drums, RATE, 16, False, True)
    check_start(drums, piece.seconds(piece.lead_in), f"{name}: the drums")
    band = [(stems[p], LEVELS[p] / sox_stat(stems[p])[0]) for p in stems if p in LEVELS]
    pitched = math.sqrt(sum(LEVELS[p] ** 2 for p in stems if p in LEVELS))
    drum_level = 1.4 if piece.texture == "drums" else 0.5
    band.append((drums, drum_level * pitched / sox_stat(drums)[0]))
    band_wav = os.path.join(work, "band.wav")
    mix(band, band_wav)
    mixed = os.path.join(work, "mix.wav")
    if "lead" in stems:
        # The lead stands lead_db above the band (RMS); a plain melody sits 4 dB below it.
        db = piece.lead_db if piece.texture == "lead" else -4.0
        gain = sox_stat(band_wav)[0] * 10 ** (db / 20) / sox_stat(stems["lead"])[0]
        mix([(band_wav, 1.0), (stems["lead"], gain)], mixed, ["gain", "-n", "-1"])
    else:
        mix([(band_wav, 1.0)], mixed, ["gain", "-n", "-1"])
    wav = os.path.join(out, "hard", half, name + ".wav")
    degrade(piece.degradation, piece.rng, mixed, wav, work)
    last = piece.seconds(piece.end_tick)
    # Noise never dies away: the music's end is read before it is added.
    ringing = sounding_end(mixed if piece.degradation == "noise" else wav, last)
    shutil.rmtree(work)
    total_seconds = wav_seconds(wav)
    base = os.path.join(out, "hard", half, name)
    end = piece.lab(base + ".lab", total_seconds, ringing)
    spans = [(piece.seconds(t), tonic, minor) for t, tonic, minor in piece.keys]
    write_key(base, piece.tonic, piece.minor, spans, end, total_seconds)
    write_beats(base, piece.beats())
    own = sorted(set(piece.own.values()))
    chain_name = "+".join([chain] + own)
    row = (name, half, chain_name, "hard", f"hard/{half}/{name}", "hard", style[0], piece.texture,
           piece.degradation, str(piece.tuning))
    return [row], f"{name} ({chain_name}, {piece.tempo} bpm, {len(piece.chords)} chords, {total_seconds:.1f} s)"


def fft(values):
    """Magnitudes of the spectrum of a power-of-two list (iterative radix 2)."""
    n = len(values)
    data = [complex(v) for v in values]
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            data[i], data[j] = data[j], data[i]
    size = 2
    while size <= n:
        step = complex(math.cos(2 * math.pi / size), -math.sin(2 * math.pi / size))
        half = size // 2
        twiddles = [step ** k for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                a = data[start + k]
                b = data[start + k + half] * twiddles[k]
                data[start + k] = a + b
                data[start + k + half] = a - b
        size *= 2
    return [abs(v) for v in data[: n // 2]]


def strongest_cents(samples, rate, note):
    """Deviation in cents of the strongest partial from the nearest harmonic of the note."""
    n = len(samples)
    window = [0.5 - 0.5 * math.cos(2 * math.pi * k / n) for k in range(n)]
    spectrum = fft([v * w for v, w in zip(samples, window)])
    low, high = int(60 * n / rate), int(3000 * n / rate)
    k = max(range(low, high), key=spectrum.__getitem__)
    a, b, c = (math.log(spectrum[i] + 1e-9) for i in (k - 1, k, k + 1))
    peak = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n
    f0 = frequency(note, 0)
    return 1200 * math.log2(peak / (max(1, round(peak / f0)) * f0))


def bend_probe(chain, used, cents):
    """Renders one note at a time, each (channel, program) bent by cents; returns the
    deviation of each note's strongest partial."""
    bend = 8192 + int(round(8192 * cents / 200.0))
    events = [(0, 0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))]
    for k, (channel, program) in enumerate(used):
        # One note a second at 120 bpm, after a beat of silence: timidity keeping the
        # lead-in loses a note on the very first tick (the hard pieces start after a beat).
        start = PPQ + k * 2 * PPQ
        note = 45 if channel == CHANNELS["bass"] else 57
        events.append((start, 1, bytes([0xC0 | channel, program])))
        events.append((start, 1, bytes([0xE0 | channel, bend & 0x7F, bend >> 7])))
        events.append((start, 3, bytes([0x90 | channel, note, 100])))
        events.append((start + 2 * PPQ - 60, 2, bytes([0x80 | channel, note, 0])))
    work = tempfile.mkdtemp(prefix="tonalyx-bend-")
    midi, wav = os.path.join(work, "probe.mid"), os.path.join(work, "probe.wav")
    write_midi(midi, events)
    render(chain, midi, wav, RATE, 16, True, True)
    with wave.open(wav) as w:
        samples = array.array("h", w.readframes(w.getnframes()))
    shutil.rmtree(work)
    out = []
    for k, (channel, _) in enumerate(used):
        first = int((k + 0.75) * RATE)
        note = 45 if channel == CHANNELS["bass"] else 57
        out.append(strongest_cents(samples[first:first + 16384], RATE, note))
    return out


def check_bend(chain):
    """The chain bends every channel and program the hard set plays: each note, bent by
    +37 cents, sounds 37 cents above the same note unbent (within 10; a lost bend shows
    0). Comparing with the unbent note keeps the instrument's own tuning out of it."""
    cents = 37
    used = sorted({(CHANNELS[part], style[index]) for style in HARD_STYLES
                   for part, index in (("comp", 4), ("pad", 5), ("bass", 6), ("lead", 7)) if style[index] is not None}
                  | {(CHANNELS["power"], POWER_PROGRAM), (CHANNELS["pad"], 16)})
    plain, bent = bend_probe(chain, used, 0), bend_probe(chain, used, cents)
    for (channel, program), a, b in zip(used, plain, bent):
        shift = (b - a + 50) % 100 - 50
        if abs(shift - cents) > 10:
            raise LabelError(f"{chain} bends channel {channel}, program {program} by {shift:.1f} cents, not {cents}")
    return [], f"{chain}: a bend of {cents} cents heard on all {len(used)} channel and program pairs"


def generate(job):
    kind, *rest = job
    if kind == "bend":
        return check_bend(*rest)
    return basic_piece(rest) if kind == "basic" else hard_piece(rest)


def add_beats(outdir, pieces, hard, seed):
    """Writes PATH.beats beside every recording of a set this script made with the same
    --pieces, --hard and --seed, without rendering anything; every other file stays as it is.
    A recording that is missing, or shorter than its beats, means another seed or another
    script: nothing is written then."""
    targets = []
    for i in range(pieces):
        piece, half, _, kind, name = basic_layout(i, seed)
        paths = [os.path.join(half, name)]
        rate, bits, mono = basic_format(kind)
        if rate == 44100 and not mono and bits == 16:
            paths += [os.path.join("rates", str(other), name) for other in (22050, 48000)]
        targets += [(path, piece.beats()) for path in paths]
    for i in range(hard):
        piece = HardPiece(i, seed)
        targets.append((os.path.join("hard", piece.half, piece.name()), piece.beats()))
    manifest = os.path.join(outdir, "manifest.tsv")
    if os.path.isfile(manifest):
        with open(manifest) as f:
            rows = [line.rstrip("\n").split("\t") for line in f][1:]
        listed = sorted(row[4] for row in rows if len(row) > 4)
        if listed != sorted(path for path, _ in targets):
            sys.exit(f"{manifest} lists other recordings: the set was not made with these --pieces, --hard and --seed")
    for path, beats in targets:
        wav = os.path.join(outdir, path + ".wav")
        if not os.path.isfile(wav):
            sys.exit(f"{wav} is missing: the set was not made with these --pieces, --hard and --seed")
        seconds = wav_seconds(wav)
        if beats and beats[-1][0] >= seconds:
            sys.exit(f"{wav} lasts {seconds:.3f} s, its last beat would be at {beats[-1][0]:.3f} s: "
                     "the set was not made with these --pieces, --hard and --seed")
    for path, beats in targets:
        write_beats(os.path.join(outdir, path), beats)
    print(f"{len(targets)} beats files written in {outdir}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--pieces", type=int, default=80, help="pieces of the basic set")
    parser.add_argument("--hard", type=int, default=84, help="pieces of the hard set")
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--beats-only", action="store_true",
                        help="only write PATH.beats beside the recordings of an existing set, rendering nothing")
    args = parser.parse_args()
    if args.beats_only:
        add_beats(os.path.abspath(args.outdir), args.pieces, args.hard, args.seed)
        return
    for tool in ("fluidsynth", "timidity", "sox", "soxi") + (("ffmpeg",) if args.hard else ()):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed: run scripts/setup-evaluation.sh")
    for path in (SOUNDFONT, FREEPATS):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: run scripts/setup-evaluation.sh")
    # Written beside the target and renamed when whole, so no reader sees half a set.
    final = os.path.abspath(args.outdir)
    out = final + ".tmp"
    shutil.rmtree(out, ignore_errors=True)
    folders = ["midi", "dev", "heldout", "rates/22050", "rates/48000"]
    folders += ["hard/midi", "hard/dev", "hard/heldout"] if args.hard else []
    for sub in folders:
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    # The hard pieces take longest: they go first, so the pool ends evenly.
    jobs = [("bend", "fluidsynth"), ("bend", "timidity")] if args.hard else []
    jobs += [("hard", i, args.seed, out) for i in range(args.hard)]
    jobs += [("basic", i, args.seed, out) for i in range(args.pieces)]
    results = {}
    with multiprocessing.Pool(args.jobs) as pool:
        try:
            for job, (rows, line) in zip(jobs, pool.imap(generate, jobs)):
                results[job[:2]] = rows
                print(line, flush=True)
        except LabelError as error:
            pool.terminate()
            shutil.rmtree(out, ignore_errors=True)
            sys.exit(str(error))
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("name\thalf\tchain\tkind\tpath\tset\tstyle\ttexture\tdegradation\ttuning\n")
        for job in [j for j in jobs if j[0] == "basic"] + [j for j in jobs if j[0] == "hard"]:
            for row in results[job[:2]]:
                f.write("\t".join(row) + "\n")
    if os.path.exists(final):
        old = final + ".old"
        shutil.rmtree(old, ignore_errors=True)
        os.rename(final, old)
        os.rename(out, final)
        shutil.rmtree(old)
    else:
        os.rename(out, final)


if __name__ == "__main__":
    main()
