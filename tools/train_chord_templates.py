#!/usr/bin/python3
"""Learns the improved mode's chord templates from the development half of an evaluation set.

    tools/train_chord_templates.py SETDIR [--vamp BUILD/vamp] [--out engine/improved/learned_templates.h]

Every development recording of SETDIR/manifest.tsv is run through the Vamp plugin's chroma
outputs (vamp-simple-host, tonalyx-vamp:chroma: the treble and bass chroma of each result, as the
chord scores take them), and each result gets the chord of its reference .lab at its time. A
multinomial logistic regression then learns, for each of the fifteen chord types, one weight
per pitch class of the treble and of the bass chroma read from the chord's root (shared by the
twelve roots, so every key is learned from every piece), a bias per type and one for no chord.
Its features are those of the binary templates: the treble chroma limited to twice its third
largest value and divided by its length, the bass chroma divided by the largest value of
either. Labels outside the table (sus chords, and what mir_eval cannot read) are left out;
C:maj6 and C:min6 count as C:maj and C:min. The held-out half is never read.

The result is a C++ header of the weights; the run is deterministic for a set (the optimiser
starts from the binary templates and stops at a fixed tolerance).
"""

import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import mir_eval
import numpy as np
from scipy.optimize import minimize

# The chord table's types in the chord scores' order, ascending mask (engine/chord_map.cpp):
# bit i is the tone i semitones above the root.
MASKS = [137, 145, 273, 521, 529, 585, 1097, 1105, 1161, 1165, 1169, 1173, 1297, 2193, 2197]
NAMES = ["min", "maj", "aug", "min6", "6", "dim7", "hdim7", "7b5", "min7", "min9", "7", "9",
         "7#5", "maj7", "maj9"]
TYPES = len(MASKS)
NO_CHORD = TYPES * 12
CHROMA_LIMIT = 2.0
SIXTH = {1 | 16 | 128 | 512: 1, 1 | 8 | 128 | 512: 0}  # C:maj6 -> C:maj, C:min6 -> C:min


def read_features(path):
    times, values = [], []
    with open(path) as f:
        for line in f:
            if ":" not in line:
                continue
            t, rest = line.split(":", 1)
            times.append(float(t))
            values.append([float(x) for x in rest.split()])
    return np.array(times), np.array(values).reshape(-1, 12)


def read_lab(path):
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3:
                rows.append((float(parts[0]), float(parts[1]), parts[2]))
    return rows


_targets = {}


def target_of(label):
    """The state a reference label trains, or -1 to leave the result out."""
    if label in _targets:
        return _targets[label]
    state = -1
    if label == "N":
        state = NO_CHORD
    else:
        try:
            root, bitmap, _ = mir_eval.chord.encode(label)
            mask = sum(1 << i for i in range(12) if bitmap[i])
            if mask in MASKS:
                state = MASKS.index(mask) * 12 + root
            elif mask in SIXTH:
                state = SIXTH[mask] * 12 + root
        except mir_eval.chord.InvalidChordException:
            pass
    _targets[label] = state
    return state


def chroma_of(vamp_dir, set_dir, path, scratch):
    env = dict(os.environ, VAMP_PATH=vamp_dir)
    wav = os.path.join(set_dir, path + ".wav")
    out = []
    for output in ("treble", "bass"):
        # Named after the whole path: the resampled copies share their originals' names.
        dest = os.path.join(scratch, path.replace("/", "_") + "." + output)
        subprocess.run(["vamp-simple-host", "tonalyx-vamp:chroma:" + output, wav, "-o", dest],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out.append(read_features(dest))
    (times, treble), (bass_times, bass) = out
    if len(times) != len(bass_times):
        sys.exit(f"{wav}: the treble and bass outputs differ in length")
    return times, np.concatenate([treble, bass], 1)


def gather(set_dir, vamp_dir, jobs):
    with open(os.path.join(set_dir, "manifest.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]
    paths = sorted({r["path"] for r in rows if r["half"] == "dev"})
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(jobs) as pool:
        chroma = list(pool.map(
            lambda p: chroma_of(vamp_dir, set_dir, p, scratch), paths))
    features, states, sets = [], [], []
    set_of = {r["path"]: r.get("set", "basic") for r in rows}
    for path, (times, values) in zip(paths, chroma):
        labels = read_lab(os.path.join(set_dir, path + ".lab"))
        j = 0
        for t, v in zip(times, values):
            while j < len(labels) and labels[j][1] <= t:
                j += 1
            state = target_of(labels[j][2]) if j < len(labels) and labels[j][0] <= t else NO_CHORD
            if state >= 0:
                features.append(v)
                states.append(state)
                sets.append(set_of[path])
    # Each set weighs the same in all: the basic set's resampled copies would otherwise
    # outweigh the hard pieces three to one.
    sets = np.array(sets)
    weights = np.ones(len(sets))
    for name in np.unique(sets):
        weights[sets == name] = len(sets) / (len(np.unique(sets)) * (sets == name).sum())
    return np.array(features), np.array(states), weights, len(paths)


def normalise(x):
    treble, bass = x[:, :12], x[:, 12:]
    cap = CHROMA_LIMIT * np.sort(treble, 1)[:, -3:-2]
    limited = np.minimum(treble, cap)
    norm = np.linalg.norm(limited, axis=1, keepdims=True)
    largest = np.maximum(treble.max(1, keepdims=True), bass.max(1, keepdims=True))
    return np.concatenate([limited / np.where(norm > 0, norm, 1), bass / np.where(largest > 0, largest, 1)], 1)


def from_roots(f):
    """(n, 12 roots, 24): feature i of root r is pitch class (r + i) % 12."""
    idx = (np.arange(12)[:, None] + np.arange(12)[None, :]) % 12
    return np.concatenate([f[:, :12][:, idx], f[:, 12:][:, idx]], 2)


def train(f, y, weights_of_results, regularisation):
    r = from_roots(f)
    n = len(f)
    weights = TYPES * 24

    def loss(w):
        w_types = w[:weights].reshape(TYPES, 24)
        s = np.einsum("nrf,kf->nkr", r, w_types) + w[weights:weights + TYPES][None, :, None]
        s = np.concatenate([s.reshape(n, NO_CHORD), np.full((n, 1), w[-1])], 1)
        s -= s.max(1, keepdims=True)
        p = np.exp(s)
        p /= p.sum(1, keepdims=True)
        value = -(weights_of_results * np.log(p[np.arange(n), y])).mean() + regularisation * (w_types ** 2).sum()
        p[np.arange(n), y] -= 1
        p *= weights_of_results[:, None] / n
        per_type = p[:, :NO_CHORD].reshape(n, TYPES, 12)
        grad = np.concatenate([(np.einsum("nkr,nrf->kf", per_type, r) + 2 * regularisation * w_types).ravel(),
                               per_type.sum((0, 2)), [p[:, NO_CHORD].sum()]])
        return value, grad

    start = np.zeros(weights + TYPES + 1)
    for k, mask in enumerate(MASKS):
        tones = [i for i in range(12) if mask >> i & 1]
        start[k * 24:k * 24 + 12][tones] = 5 / np.sqrt(len(tones))
    result = minimize(loss, start, jac=True, method="L-BFGS-B", options={"maxiter": 1000, "gtol": 1e-7})
    return result.x, result.fun


def write_header(path, w, pieces, count, regularisation):
    w_types = w[:TYPES * 24].reshape(TYPES, 24)
    bias = w[TYPES * 24:TYPES * 25]

    def rows(part):
        return "\n".join("    {" + ", ".join(f"{v:.6f}" for v in row) + "}," + f" // {name}"
                         for row, name in zip(part, NAMES))

    text = f"""// Chord templates learned from the development half of the evaluation set ({pieces}
// recordings, {count} results) by tools/train_chord_templates.py (regularisation {regularisation:g});
// written by that script. Per chord type, a weight for each pitch class of the treble and of
// the bass chroma counted from the chord's root, a bias per type and one for no chord.
#pragma once

namespace tonalyx::learned {{

// The masks of the chord types, in the chord scores' order, which the rows follow.
inline constexpr int masks[15] = {{{", ".join(str(m) for m in MASKS)}}};

inline constexpr double treble[15][12] = {{
{rows(w_types[:, :12])}
}};

inline constexpr double bass[15][12] = {{
{rows(w_types[:, 12:])}
}};

inline constexpr double bias[15] = {{{", ".join(f"{v:.6f}" for v in bias)}}};

inline constexpr double noChordBias = {w[-1]:.6f};

}} // namespace tonalyx::learned
"""
    # In the project's format, so that a new training changes only the numbers.
    try:
        text = subprocess.run(["clang-format", "--assume-filename=" + path], input=text, text=True,
                              capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print("clang-format failed or is missing: the header is left unformatted", file=sys.stderr)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("set_dir")
    parser.add_argument("--vamp", default=os.path.join(here, "build", "vamp"))
    parser.add_argument("--out", default=os.path.join(here, "engine", "improved", "learned_templates.h"))
    parser.add_argument("--regularisation", type=float, default=1e-5)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.vamp, "tonalyx-vamp.so")):
        sys.exit(f"no tonalyx-vamp.so in {args.vamp}: build first (scripts/build.sh)")
    x, y, weights, pieces = gather(args.set_dir, args.vamp, args.jobs)
    if len(y) == 0:
        sys.exit(f"no development recordings in {args.set_dir}/manifest.tsv")
    w, value = train(normalise(x), y, weights, args.regularisation)
    write_header(args.out, w, pieces, len(y), args.regularisation)
    print(f"{pieces} recordings, {len(y)} results, loss {value:.4f}: {args.out}")


if __name__ == "__main__":
    main()
