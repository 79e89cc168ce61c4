#!/usr/bin/python3
"""Scores tonalyx-cli's chords on an evaluation set with mir_eval's chord rules.

Runs the command line's batch over one half of a set made by make_evaluation_set.py
(its manifest.tsv), writing one .lab per recording, then scores each against its
reference with mir_eval.chord (root, majmin, majmin_inv, sevenths; N is a chord of its
own) and seg (min of over- and under-segmentation). Group figures are time-weighted:
each level sums the correct and the scored seconds of its recordings.

  python3 tools/score_chords.py SET [--half dev] [--set hard] [--improved]
      [--fixed-lag] [--param NAME=VALUE ...] [--by style,kind] [--pieces]

Needs python3-mir-eval. Tune on --half dev only; the held-out half is for the end.
"""

import argparse
import collections
import csv
import os
import subprocess
import sys
import tempfile

import mir_eval

LEVELS = ["root", "majmin", "majmin_inv", "sevenths"]


def read_manifest(set_dir):
    with open(os.path.join(set_dir, "manifest.tsv"), newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def run_batch(cli, wavs, out_dir, work_dir, improved, jobs):
    args = [cli, "-rf", "-x", *wavs, "--output-dir", out_dir,
            "--outputs", "lab", "--jobs", str(jobs)]
    if improved:
        args.append("--improved")
    # -rf looks for detect.params in the current folder.
    done = subprocess.run(args, cwd=work_dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("tonalyx-cli failed: " + done.stderr[-2000:])


def score_piece(ref_path, est_path):
    """Per level (correct seconds, scored seconds), and seg."""
    ref_int, ref_lab = mir_eval.io.load_labeled_intervals(ref_path)
    est_int, est_lab = mir_eval.io.load_labeled_intervals(est_path)
    est_int, est_lab = mir_eval.util.adjust_intervals(est_int, est_lab, ref_int.min(), ref_int.max(),
                                                      mir_eval.chord.NO_CHORD, mir_eval.chord.NO_CHORD)
    intervals, ref_lab, est_lab = mir_eval.util.merge_labeled_intervals(ref_int, ref_lab, est_int, est_lab)
    durations = mir_eval.util.intervals_to_durations(intervals)
    out = {}
    for level in LEVELS:
        comparison = getattr(mir_eval.chord, level)(ref_lab, est_lab)
        valid = comparison >= 0
        out[level] = (float((durations * comparison)[valid].sum()), float(durations[valid].sum()))
    ref_seg, _ = mir_eval.io.load_labeled_intervals(ref_path)
    est_seg, _ = mir_eval.io.load_labeled_intervals(est_path)
    est_seg = mir_eval.util.adjust_intervals(est_seg, t_min=ref_seg.min(), t_max=ref_seg.max())[0]
    length = float(ref_seg.max() - ref_seg.min())
    seg = min(mir_eval.chord.overseg(ref_seg, est_seg), mir_eval.chord.underseg(ref_seg, est_seg))
    out["seg"] = (seg * length, length)
    return out


def add(total, piece):
    for level, (good, seconds) in piece.items():
        g, s = total[level]
        total[level] = (g + good, s + seconds)


def line(name, total, count):
    cells = [f"{100 * g / s:5.1f}" if s > 0 else "   - " for g, s in (total[lv] for lv in LEVELS + ["seg"])]
    return f"{name:34s} {count:4d}  " + "  ".join(cells)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("set_dir")
    parser.add_argument("--half", default="dev")
    parser.add_argument("--set", dest="subset", default="", help="basic or hard (column set); all when empty")
    parser.add_argument("--kind", default="", help="only rows of this kind (e.g. 44100)")
    parser.add_argument("--improved", action="store_true")
    parser.add_argument("--fixed-lag", action="store_true", help="improved_ScanFixedLag 1")
    parser.add_argument("--param", action="append", default=[], help="NAME=VALUE for detect.params")
    parser.add_argument("--by", default="set,style,texture,degradation,tuning,kind")
    parser.add_argument("--pieces", action="store_true", help="a line per recording")
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "cli", "tonalyx-cli"))
    parser.add_argument("--jobs", type=int, default=15)
    parser.add_argument("--keep", default="", help="folder for the .lab files (else a temporary one)")
    opts = parser.parse_args()

    rows = [r for r in read_manifest(opts.set_dir) if r["half"] == opts.half]
    if opts.subset:
        rows = [r for r in rows if r.get("set", "basic") == opts.subset]
    if opts.kind:
        rows = [r for r in rows if r["kind"] == opts.kind]
    if not rows:
        sys.exit("no recordings match")
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        with open(os.path.join(work, "detect.params"), "w") as f:
            for p in opts.param + (["improved_ScanFixedLag=1"] if opts.fixed_lag else []):
                name, value = p.split("=", 1)
                f.write(f"{name} {value}\n")
        out = opts.keep or os.path.join(tmp, "out")
        # Batch outputs are named after the recording, so the rows of one run must differ in name.
        groups = collections.defaultdict(list)
        for r in rows:
            groups[os.path.dirname(r["path"])].append(r)
        labs = {}
        for n, (folder, members) in enumerate(sorted(groups.items())):
            target = os.path.join(out, str(n))
            os.makedirs(target, exist_ok=True)
            run_batch(opts.cli, [os.path.join(opts.set_dir, r["path"] + ".wav") for r in members], target, work,
                      opts.improved, opts.jobs)
            for r in members:
                labs[r["path"]] = os.path.join(target, os.path.basename(r["path"]) + ".lab")

        totals = collections.defaultdict(lambda: {lv: (0.0, 0.0) for lv in LEVELS + ["seg"]})
        counts = collections.Counter()
        keys = [k for k in opts.by.split(",") if k]
        print(f"{'group':34s} {'n':>4s}  " + "  ".join(f"{lv[:5]:>5s}" for lv in LEVELS + ["seg"]))
        for r in rows:
            piece = score_piece(os.path.join(opts.set_dir, r["path"] + ".lab"), labs[r["path"]])
            if opts.pieces:
                one = {lv: (0.0, 0.0) for lv in LEVELS + ["seg"]}
                add(one, piece)
                print(line(r["path"][-34:], one, 1))
            names = ["all"] + [f"{k}={r[k]}" for k in keys if r.get(k)]
            for g in names:
                add(totals[g], piece)
                counts[g] += 1
        for g in sorted(totals, key=lambda g: (g != "all", g)):
            print(line(g, totals[g], counts[g]))


if __name__ == "__main__":
    main()
