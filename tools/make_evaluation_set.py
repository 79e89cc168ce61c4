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

The output depends only on the seed and the installed synthesisers. Usage:

  python3 tools/make_evaluation_set.py OUTDIR [--pieces 80] [--seed 15]

Needs the Debian packages of scripts/setup-evaluation.sh.
"""

import argparse
import array
import math
import os
import random
import shutil
import struct
import subprocess
import sys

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
                raise SystemExit(f"piece {self.index}: bar at {start} sounds {sorted(sounding)} outside {sorted(pcs)}")
            third = (root + QUALITIES[quality][1]) % 12
            if root not in sounding or third not in sounding:
                raise SystemExit(f"piece {self.index}: bar at {start} lacks the root or third of its chord")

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
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", str(rate), "-"],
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


def render(chain, midi, wav, rate, bits, mono):
    tmp = wav + ".tmp.wav"
    if chain == "fluidsynth":
        run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(rate), "-O", "s24" if bits == 24 else "s16",
             "-T", "wav", "-F", tmp, SOUNDFONT, midi])
    else:
        command = ["timidity", "-c", FREEPATS, "-Ow", "-s", str(rate), "-o", tmp, midi]
        if bits == 24:
            command.insert(1, "--output-24bit")
        run(command)
    # One format for the reader: plain PCM WAV, channels as asked.
    command = ["sox", tmp, "-b", str(bits), "-e", "signed-integer"]
    command += ["-c", "1"] if mono else ["-c", "2"]
    run(command + [wav])
    os.remove(tmp)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--pieces", type=int, default=80)
    parser.add_argument("--seed", type=int, default=15)
    args = parser.parse_args()
    for tool in ("fluidsynth", "timidity", "sox", "soxi"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed: run scripts/setup-evaluation.sh")
    for path in (SOUNDFONT, FREEPATS):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: run scripts/setup-evaluation.sh")
    out = args.outdir
    for sub in ("midi", "dev", "heldout", "rates/22050", "rates/48000"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    manifest = []
    for i in range(args.pieces):
        rng = random.Random(args.seed * 1000 + i)
        piece = Piece(i, rng)
        # Alternate runs of ten pieces, so that both halves hold every style.
        half = "dev" if (i // 10) % 2 == 0 else "heldout"
        chain = "fluidsynth" if half == "dev" else "timidity"
        # Formats: cycle within each half, so each half gets every kind.
        kind = ["44100", "44100", "48000", "22050", "mono", "24bit", "detuned", "44100"][(i // 2) % 8]
        rate = {"48000": 48000, "22050": 22050}.get(kind, 44100)
        bits = 24 if kind == "24bit" else 16
        mono = kind == "mono"
        if kind == "detuned":
            piece.detune = rng.choice([-40, -25, 20, 35])
        name = f"{i:03d}-{piece.style[0]}-{NAMES[piece.tonic]}{'m' if piece.minor else ''}-{kind}"
        notes, events = piece.arrange()
        piece.check(notes)
        midi = os.path.join(out, "midi", name + ".mid")
        write_midi(midi, events)
        wav = os.path.join(out, half, name + ".wav")
        render(chain, midi, wav, rate, bits, mono)
        total = wav_seconds(wav)
        ringing = sounding_end(wav, piece.seconds(piece.end_tick))
        piece.lab(os.path.join(out, half, name + ".lab"), total, ringing)
        manifest.append((name, half, chain, kind, f"{half}/{name}"))
        if rate == 44100 and not mono and bits == 16:
            for other in (22050, 48000):
                copy = os.path.join(out, "rates", str(other), name)
                run(["sox", wav, "-r", str(other), copy + ".wav"])
                piece.lab(copy + ".lab", total, ringing)
                manifest.append((name, half, chain, f"rate{other}", f"rates/{other}/{name}"))
        print(f"{name} ({chain}, {piece.tempo} bpm, {len(piece.chords)} chords, {total:.1f} s)")
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("name\thalf\tchain\tkind\tpath\n")
        for row in manifest:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
