#!/usr/bin/python3
"""Key scores of tonalyx-cli on an evaluation set, from its --key and --key-lab outputs.

    /usr/bin/python3 tools/key_scores.py SET [--cli build/cli/tonalyx-cli] [--half dev]
        [--old-cli OTHER/tonalyx-cli] [--fixed-lag] [--jobs N]

SET holds manifest.tsv (name, half, chain, kind, path[, set, ...]) and, for each PATH,
PATH.wav and the key references PATH.key ("tonic<TAB>mode") and PATH.key.lab ("start end key"
lines, "X" where no key sounds). A set without key references (the basic set of
tools/make_evaluation_set.py) takes each piece's key from its name ("007-jazz-Ebm-44100":
E flat minor) and holds it from the start to the end of the last chord of PATH.lab, X after.

Per set (basic/hard) and half: the global key's MIREX weighted score (mir_eval: same 1.0,
fifth 0.5, relative 0.3, parallel 0.2) and the time-weighted local key accuracy over the
reference's key spans (its X spans, silence, left out, as bench_chord_recall does). With --old-cli, the same for another build's improved mode, whose key is the
last block's "key" of its JSON report (a major key named with its relative minor: scored as
the major key it names, and as the better of the pair).
"""
import argparse
import concurrent.futures
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

import mir_eval

NAMES = {"C": 0, "C#": 1, "Db": 1, "D": 2, "D#": 3, "Eb": 3, "E": 4, "F": 5, "F#": 6, "Gb": 6,
         "G": 7, "G#": 8, "Ab": 8, "A": 9, "A#": 10, "Bb": 10, "B": 11, "Cb": 11}
SPELLED = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


def key_text(tonic, mode):
    return f"{SPELLED[tonic]} {mode}"


def normal(label):
    """'A minor', 'A\tminor', 'a:min' -> 'A minor'; X/N/'' -> 'X'."""
    label = label.strip().replace("\t", " ").replace(":", " ")
    if not label or label in ("X", "N"):
        return "X"
    tonic, mode = label.split()[:2]
    tonic = tonic[0].upper() + tonic[1:]
    mode = "minor" if mode.lower().startswith("min") else "major"
    return key_text(NAMES[tonic], mode)


def read_spans(path):
    spans = []
    with open(path) as f:
        for line in f:
            parts = re.split(r"\s+", line.strip(), maxsplit=2)
            if len(parts) < 3:
                continue
            spans.append((float(parts[0]), float(parts[1]), normal(parts[2])))
    return spans


def reference(set_dir, row):
    base = os.path.join(set_dir, row["path"])
    if os.path.exists(base + ".key"):
        with open(base + ".key") as f:
            key = normal(f.read())
        spans = read_spans(base + ".key.lab") if os.path.exists(base + ".key.lab") else None
        return key, spans
    m = re.match(r"\d+-\w+-([A-G][b#]?)(m?)-", os.path.basename(row["path"]) + "-")
    key = key_text(NAMES[m.group(1)], "minor" if m.group(2) else "major")
    with open(base + ".lab") as f:
        lines = [l.split() for l in f if l.strip()]
    end_music = max(float(l[1]) for l in lines if l[2] != "N")
    end = max(float(l[1]) for l in lines)
    spans = [(0.0, end_music, key)] + ([(end_music, end, "X")] if end > end_music else [])
    return key, spans


def overlap_accuracy(ref, est):
    """Seconds of the reference's key spans (not its X spans) in which the estimate has that key."""
    ref = [span for span in ref if span[2] != "X"]
    total = sum(e - s for s, e, _ in ref)
    right = 0.0
    for rs, re_, rk in ref:
        for es, ee, ek in est:
            lo, hi = max(rs, es), min(re_, ee)
            if hi > lo and rk == ek:
                right += hi - lo
    return right, total


def to_mirex(key):
    return "X" if key == "X" else key


def weighted(ref, est):
    if est == "X":
        return 0.0
    return mir_eval.key.weighted_score(ref, est)


def run_new(cli, wav, workdir, fixed_lag):
    key_path = os.path.join(workdir, "k")
    lab_path = os.path.join(workdir, "kl")
    params = "-rb"
    if fixed_lag:
        # The play runs' way of deciding, in a scan.
        with open(os.path.join(workdir, "detect.params"), "w") as f:
            f.write("improved_ScanFixedLag 1\n")
        params = "-rf"
    subprocess.run([cli, "-x", wav, params, "-n", "--improved", "--key", key_path, "--key-lab", lab_path],
                   check=True, cwd=workdir)
    with open(key_path) as f:
        key = normal(f.read())
    return key, read_spans(lab_path)


def run_old(cli, wav, workdir):
    out = subprocess.run([cli, "-x", wav, "-rb", "-n", "--improved", "--json", "-"], check=True,
                         cwd=workdir, capture_output=True, text=True).stdout
    blocks = json.loads(out)["blocks"]
    spans = []
    for i, b in enumerate(blocks):
        end = blocks[i + 1]["time"] if i + 1 < len(blocks) else b["time"] + 0.1
        spans.append((b["time"], end, b["key"]))
    last = next((b["key"] for b in reversed(blocks) if b["key"]), None)
    return last, spans


def score_row(args, row):
    wav = os.path.join(args.set, row["path"] + ".wav")
    ref_key, ref_spans = reference(args.set, row)
    result = {"row": row, "ref": ref_key}
    with tempfile.TemporaryDirectory() as workdir:
        key, spans = run_new(args.cli, wav, workdir, args.fixed_lag)
        result["key"] = key
        result["global"] = weighted(ref_key, key)
        result["local"] = overlap_accuracy(ref_spans, spans) if ref_spans else (0.0, 0.0)
        if args.old_cli:
            last, old_spans = run_old(args.old_cli, wav, workdir)
            major = "X" if last is None else key_text(NAMES[last], "major")
            minor = "X" if last is None else key_text((NAMES[last] + 9) % 12, "minor")
            result["old_major"] = weighted(ref_key, major)
            result["old_pair"] = max(result["old_major"], weighted(ref_key, minor))
            # Local: a pair counts as right when the reference is either of its keys.
            ref_pair = [(s, e, "X" if k == "X" else pair_of(k)) for s, e, k in ref_spans] if ref_spans else []
            est_pair = [(s, e, "X" if not k else pair_of(key_text(NAMES[k], "major"))) for s, e, k in old_spans]
            result["old_local"] = overlap_accuracy(ref_pair, est_pair) if ref_pair else (0.0, 0.0)
    return result


def pair_of(key):
    tonic, mode = key.split()
    t = NAMES[tonic]
    return SPELLED[(t + 3) % 12 if mode == "minor" else t]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("set")
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "cli", "tonalyx-cli"))
    parser.add_argument("--old-cli")
    parser.add_argument("--half", choices=["dev", "heldout"])
    parser.add_argument("--set-name", help="only rows of this set column (basic, hard)")
    parser.add_argument("--all-rows", action="store_true", help="also the resampled copies (rates/)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--fixed-lag", action="store_true", help="decide as play runs do (improved_ScanFixedLag 1)")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    if args.old_cli:
        args.old_cli = os.path.abspath(args.old_cli)
    with open(os.path.join(args.set, "manifest.tsv")) as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    rows = [r for r in rows if (not args.half or r["half"] == args.half)
            and (args.all_rows or not r["path"].startswith("rates/"))
            and (not args.set_name or r.get("set", "basic") == args.set_name)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda r: score_row(args, r), rows))
    groups = {}
    for r in results:
        groups.setdefault((r["row"].get("set", "basic"), r["row"]["half"]), []).append(r)
        if not args.quiet:
            print(f'{r["row"]["path"]}\tref {r["ref"]}\tkey {r["key"]}\t{r["global"]:.2f}\t'
                  f'local {r["local"][0] / max(r["local"][1], 1e-9):.3f}', file=sys.stderr)
    for (name, half), group in sorted(groups.items()):
        mirex = sum(r["global"] for r in group) / len(group)
        right = sum(r["local"][0] for r in group)
        total = sum(r["local"][1] for r in group)
        line = f"{name}\t{half}\t{len(group)} pieces\tglobal MIREX {mirex:.3f}\tlocal {right / max(total, 1e-9):.3f}"
        if args.old_cli:
            old_major = sum(r["old_major"] for r in group) / len(group)
            old_pair = sum(r["old_pair"] for r in group) / len(group)
            old_right = sum(r["old_local"][0] for r in group)
            old_total = sum(r["old_local"][1] for r in group)
            line += (f"\told last-block MIREX {old_major:.3f} (as major) / {old_pair:.3f} (better of the pair)"
                     f"\told local (pair) {old_right / max(old_total, 1e-9):.3f}")
        print(line)


if __name__ == "__main__":
    main()
