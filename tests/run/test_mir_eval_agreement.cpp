// The evaluation levels, the segmentation and the key score against the field's own
// library, Debian's python3-mir-eval, on the committed .lab pairs in tests/fixtures/recall
// (inversions, N and X, gaps, labels that do not read, sevenths, sus, hdim7, dim7, 9ths
// and beyond), and what tonalyx-cli's --eval prints on real runs of the demo and of a
// synthesised progression. Without mir_eval the test fails: scripts/setup.sh installs it.
//
// mir_eval refuses a whole file for one label it does not read; the script gives it "X"
// for such a label, as run/chord_recall does at these levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "run/beat_score.h"
#include "run/chord_encoding.h"
#include "run/chord_recall.h"
#include "run/key_score.h"
#include "run/scan_fixture.h"
#include "support/program_run.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

// Gives the same input to the C++ scoring code and to mir_eval and compares the answers. The
// Python side is a set of short scripts held as strings: runPython starts one with its arguments,
// and the test reads the printed lines back in step with its own values, so a script and the loop
// that reads it must change together. The inputs range from fixture pairs, single labels, keys and
// beat lists to whole tonalyx-cli runs, where the printed figures are held against mir_eval's
// score of the .lab file that the same run wrote.
const char* const python = "/usr/bin/python3";

// Takes reference and estimate paths in turn and prints one line per score: the reference path,
// the score's name and its value. The reader splits at white space, so the paths must hold none.
// repr keeps the full precision of the value.
const char* const chordScript = R"(
import sys, warnings
warnings.simplefilter('ignore')
import mir_eval

def readable(label):
    try:
        mir_eval.chord.encode(label)
        return label
    except Exception:
        return 'X'

for ref, est in zip(sys.argv[1::2], sys.argv[2::2]):
    ref_intervals, ref_labels = mir_eval.io.load_labeled_intervals(ref)
    est_intervals, est_labels = mir_eval.io.load_labeled_intervals(est)
    scores = mir_eval.chord.evaluate(ref_intervals, [readable(l) for l in ref_labels],
                                     est_intervals, [readable(l) for l in est_labels])
    for name, value in scores.items():
        print(ref, name, repr(float(value)))
)";

// Prints two lines per label, unreduced and then reduced: root, bitmap and bass, or the word
// refused. Bit i of the bitmap stands for the note i semitones above the root, so C:maj gives 1 +
// 16 + 128 = 145 and the line "0 145 0". A bitmap with negative entries, as for X, is printed as
// -1.
const char* const encodeScript = R"(
import sys
import mir_eval
for label in sys.argv[1:]:
    for reduce in (False, True):
        try:
            root, bitmap, bass = mir_eval.chord.encode(label, reduce_extended_chords=reduce)
            print(root, -1 if min(bitmap) < 0 else sum(int(b) << i for i, b in enumerate(bitmap)), bass)
        except Exception:
            print('refused')
)";

// Only the scores are printed, so the order of the keys is the contract with the test: X, the
// twelve major keys, then the twelve minor ones.
const char* const keyScript = R"(
import warnings
warnings.simplefilter('ignore')
import mir_eval
names = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']
keys = ['X'] + [n + ' ' + m for m in ('major', 'minor') for n in names]
for ref in keys:
    for est in keys:
        print(repr(mir_eval.key.weighted_score(ref, est)))
)";

// mir_eval's beat F-measure of each pair of beat files (one time per line), trimmed as
// mir_eval.beat.evaluate trims them before its F-measure.
const char* const beatScript = R"(
import sys, warnings
warnings.simplefilter('ignore')
import numpy as np
import mir_eval
for ref, est in zip(sys.argv[1::2], sys.argv[2::2]):
    r = np.atleast_1d(np.loadtxt(ref, ndmin=1))
    e = np.atleast_1d(np.loadtxt(est, ndmin=1))
    # as mir_eval.beat.evaluate scores them: both trimmed to the beats from 5 s on
    r, e = mir_eval.beat.trim_beats(r), mir_eval.beat.trim_beats(e)
    print(repr(float(mir_eval.beat.f_measure(r, e))))
)";

const std::filesystem::path fixtures = std::filesystem::path(TONALYX_SOURCE_DIR) / "tests/fixtures/recall";

// With -c, sys.argv[0] is "-c" itself, so args begin at sys.argv[1]. The interpreter is named by
// its full path, so another python3 on the PATH is not picked up.
programtest::ProgramRun runPython(const scratch::ScratchFolder& folder, const std::string& script,
                                  const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    return programtest::runProgram(python, all, folder / "out", folder / "err");
}

// A file that cannot be read fails the test but does not stop it, since a function that returns a
// value cannot use ASSERT.
std::vector<LabSegment> readLab(const std::filesystem::path& path) {
    std::vector<LabSegment> segments;
    EXPECT_TRUE(readLabSegments(path.string(), segments)) << path;
    return segments;
}

// Finds our figure, a fraction and not a percentage, by mir_eval's name for it. The level names
// must be spelled as mir_eval spells them; a name without a match fails the test, so a new score
// there does not go unnoticed.
double ours(const ChordRecall& recall, const std::string& name) {
    if (name == "overseg")
        return recall.overseg();
    if (name == "underseg")
        return recall.underseg();
    if (name == "seg")
        return recall.seg();
    for (size_t i = 0; i < chordLevelCount; ++i)
        if (name == chordLevelName(static_cast<ChordLevel>(i)))
            return recall.level(static_cast<ChordLevel>(i));
    ADD_FAILURE() << "mir_eval gives a score we do not have: " << name;
    return -1.0;
}

TEST(MirEvalAgreement, MirEvalIsInstalled) {
    const scratch::ScratchFolder folder("mir-eval");
    const programtest::ProgramRun run = runPython(folder, "import mir_eval", {});
    ASSERT_EQ(run.exitCode, 0) << "python3-mir-eval is needed (scripts/setup.sh installs it): " << run.err;
}

TEST(MirEvalAgreement, EveryChordLevelAndTheSegmentationWithinATenthOfAPoint) {
    const scratch::ScratchFolder folder("mir-eval");
    std::vector<std::string> pairs;
    std::map<std::string, ChordRecall> recalls;
    for (const char* name : {"inversions", "gaps", "qualities", "unknown"}) {
        const std::filesystem::path ref = fixtures / (std::string(name) + ".ref.lab");
        const std::filesystem::path est = fixtures / (std::string(name) + ".est.lab");
        pairs.push_back(ref.string());
        pairs.push_back(est.string());
        std::vector<std::string> warnings;
        // Keyed by the reference path because the script repeats that path on each line it prints.
        recalls[ref.string()] = chordRecall(readLab(ref), readLab(est), ref.string(), false, warnings);
    }
    const programtest::ProgramRun run = runPython(folder, chordScript, pairs);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string file;
    std::string name;
    double theirs = 0.0;
    size_t compared = 0;
    // A value that does not read as a number also ends this loop; the count below then falls short
    // and the test fails.
    while (lines >> file >> name >> theirs) {
        ASSERT_EQ(recalls.count(file), 1u) << file;
        EXPECT_NEAR(100.0 * ours(recalls[file], name), 100.0 * theirs, 0.1) << file << " " << name;
        ++compared;
    }
    // Twelve levels and three segmentation scores for each pair.
    EXPECT_EQ(compared, 15u * recalls.size()) << run.out;
}

TEST(MirEvalAgreement, LabelsEncodeAsMirEvalEncodesThem) {
    // No expected values are written here, since mir_eval supplies them: a new label needs only an
    // entry. The list mixes plain chords, added and omitted degrees, basses, repeated degrees and
    // odd spellings, so refusals are compared as well as encodings.
    const std::vector<std::string> labels = {
        "N",           "X",
        "C",           "C:maj",
        "Db:min7",     "F#:hdim7",
        "Gbb:dim7",    "B#:aug",
        "Cb:sus2",     "E:sus4",
        "A:1",         "A:5",
        "D:9",         "D:maj9",
        "D:min9",      "D:11",
        "D:min11",     "D:13",
        "D:maj13",     "D:min13",
        "D:minmaj7",   "D:minmaj7(7,*7)",
        "G:maj6",      "G:min6",
        "C:(3,5,b7)",  "C:maj(*5)",
        "C:min7(*b3)", "C:maj(9)",
        "C:maj(b13)",  "C:(b1)",
        "C:maj/3",     "C:maj/b7",
        "C:min/2",     "C:7/#11",
        "C:maj(3,3)",  "C:maj(*3,*3)",
        "C:Maj",       "C:b9",
        "C:#9",        "C:#11",
        "C:b13",       "C:aug7",
        "C:maj11",     "C(3,5)",
        "C:",          "C:maj()",
        "H:maj",       "Cb#:maj",
        "C:maj/14",    "C:maj(14)",
        "c:maj",       "C:maj/0",
        "C:maj/b",     "C:9(*b7)",
        "C:13(*9)",    "Eb:min/b3",
    };
    const scratch::ScratchFolder folder("mir-eval");
    const programtest::ProgramRun run = runPython(folder, encodeScript, labels);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    for (const std::string& label : labels) {
        // The same order as the script's (False, True); swapped, each line would be held against
        // the wrong form.
        for (bool reduce : {false, true}) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line)) << run.out;
            EncodedChord chord;
            // Stays as it is when encodeChord returns false, so a label passes only if both sides
            // refuse it or both give the same three numbers.
            std::string mine = "refused";
            if (encodeChord(label, reduce, chord))
                mine = std::to_string(chord.root) + " " + std::to_string(chord.unknown ? -1 : chord.bitmap) +
                       " " + std::to_string(chord.bass);
            EXPECT_EQ(mine, line) << label << (reduce ? " reduced" : "");
        }
    }
}

TEST(MirEvalAgreement, WeightedKeyScoreOfEveryPairOfKeys) {
    const scratch::ScratchFolder folder("mir-eval");
    const programtest::ProgramRun run = runPython(folder, keyScript, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Built in the script's order, with the default key in the place of X: D major has index 1 + 2
    // = 3 and D minor 1 + 12 + 2 = 15.
    std::vector<MusicalKey> keys = {MusicalKey{}};
    for (bool minor : {false, true})
        for (int32_t tonic = 0; tonic < 12; ++tonic)
            keys.push_back({tonic, minor});
    std::istringstream lines(run.out);
    size_t compared = 0;
    for (const MusicalKey& ref : keys) {
        for (const MusicalKey& est : keys) {
            double theirs = -1.0;
            ASSERT_TRUE(lines >> theirs) << run.out;
            // Near-exact equality is possible because repr prints enough digits to read the same
            // double back.
            EXPECT_DOUBLE_EQ(weightedKeyScore(ref, est), theirs) << keyText(ref) << " / " << keyText(est);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 25u * 25u);
}

// The figures --eval prints ("root 95.90%, ...", "...; segmentation 93.10% (over 94.00%,
// under 93.10%)"), by mir_eval's names.
std::map<std::string, double> printedFigures(const std::string& text) {
    std::map<std::string, double> figures;
    // The keys are words as white space splits them, so "(over" keeps its bracket.
    const std::map<std::string, std::string> renamed = {
        {"segmentation", "seg"}, {"(over", "overseg"}, {"under", "underseg"}};
    std::istringstream words(text);
    std::string word;
    std::string previous;
    while (words >> word) {
        const size_t percent = word.find('%');
        // A figure is named by the word before it: after "root", the word "95.90%," gives
        // figures["root"] = 0.959. A percent sign at the start of a word, or in the very first
        // word, is passed over.
        if (percent != std::string::npos && percent > 0 && !previous.empty()) {
            const auto name = renamed.count(previous) ? renamed.at(previous) : previous;
            figures[name] = std::stod(word.substr(0, percent)) / 100.0;
        }
        previous = word;
    }
    return figures;
}

namespace fs = std::filesystem;

class MirEvalRuns : public scantest::ScanFolder {};

TEST_F(MirEvalRuns, WhatEvalPrintsOnRealRunsIsMirEvalsWithinATenthOfAPoint) {
    const fs::path cli = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";
    const fs::path makeDemo = fs::path(TONALYX_BINARY_DIR) / "tools" / "make_demo";
    ASSERT_TRUE(fs::exists(cli) && fs::exists(makeDemo))
        << "tonalyx-cli and make_demo are built with the tests";
    const programtest::ProgramRun demo =
        programtest::runProgram(makeDemo, {file("demo").string(), "--lab"}, file("out"), file("err"));
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    // A progression with an inversion and a seventh, and silence at its end.
    wavtest::Signal signal;
    // Each chord lasts three seconds, in step with the labels written below. The third has E, note
    // 52, under C, E and G, hence C:maj/3; the fourth is G, B, D and F, hence G:7. One second of
    // zeros then makes the N from 12 to 13.
    for (const auto& notes : std::vector<std::vector<double>>{
             {48, 60, 64, 67}, {45, 57, 60, 64}, {52, 60, 64, 67}, {43, 55, 59, 62, 65}})
        for (double v : steadyChord(44100, notes, 3.0))
            signal.push_back(v);
    signal.resize(signal.size() + 44100, 0.0);
    const fs::path synth = monoWav("synth.wav", signal);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // tonalyx-cli reads it.
    std::ofstream(file("synth.lab")) << "0 3 C:maj\n3 6 A:min\n6 9 C:maj/3\n9 12 G:7\n12 13 N\n";

    const scratch::ScratchFolder scratchFolder("mir-eval-runs");
    size_t compared = 0;
    for (const auto& [wav, reference] : {std::pair{file("demo") / "demo.wav", file("demo") / "demo.lab"},
                                         std::pair{synth, file("synth.lab")}}) {
        for (const bool improved : {false, true}) {
            // Named after the recording and the mode, so the four runs keep separate estimates.
            const fs::path estimate =
                file(wav.stem().string() + (improved ? ".improved.lab" : ".default.lab"));
            std::vector<std::string> args = {"-x",    wav.string(),      "-rb",    "-n",
                                             "--lab", estimate.string(), "--eval", reference.string()};
            if (improved)
                args.push_back("--improved");
            const programtest::ProgramRun run = programtest::runProgram(cli, args, file("out"), file("err"));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::map<std::string, double> printed = printedFigures(run.out + run.err);
            // mir_eval scores the estimate this very run wrote, so both sides judge the same
            // chords.
            const programtest::ProgramRun theirs =
                runPython(scratchFolder, chordScript, {reference.string(), estimate.string()});
            ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
            std::istringstream lines(theirs.out);
            std::string name;
            std::string path;
            double value = 0.0;
            while (lines >> path >> name >> value) {
                // The two inversion levels below the triads are not printed.
                if (name == "thirds_inv" || name == "triads_inv" || name == "tetrads_inv")
                    continue;
                ASSERT_EQ(printed.count(name), 1u) << name << " is not printed:\n" << run.out << run.err;
                EXPECT_NEAR(100.0 * printed.at(name), 100.0 * value, 0.1) << wav << " " << name;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 4u * 12u); // nine levels and three segmentation scores per run
}

} // namespace

// The beat F-measure of the beat stage's benchmark against mir_eval.beat.f_measure: the
// 5-second trim, the +-70 ms window, one-to-one matching where two estimates are near one
// beat, tempo doubled and halved, empty sequences.
TEST(MirEvalAgreement, BeatFMeasureAsMirEvalScoresIt) {
    const scratch::ScratchFolder folder("mir-eval-beats");
    // last is exclusive and the offset is added after that test, so a shifted sequence keeps its
    // number of beats: 0 to 30 in steps of 0.5 gives 60 beats, the last at 29.5 plus the offset.
    const auto steady = [](double first, double last, double step, double offset = 0.0) {
        std::vector<double> beats;
        for (double t = first; t < last; t += step)
            beats.push_back(t + offset);
        return beats;
    };
    std::vector<double> jittered = steady(0.0, 30.0, 0.5);
    // (i * 37) % 17 runs through 0 to 16 in a scattered but repeatable order. For i = 1 it is 3,
    // so the beat moves by (3 - 8) * 0.011 = -0.055 s and stays inside the window; shifts of 77
    // and 88 ms fall outside it.
    for (size_t i = 0; i < jittered.size(); ++i)
        jittered[i] += (static_cast<double>((i * 37) % 17) - 8.0) * 0.011; // up to +-88 ms
    std::vector<double> gappy = steady(0.0, 30.0, 0.5);
    // Takes out the ten beats from 10.0 to 14.5 s, which lowers recall but not precision.
    gappy.erase(gappy.begin() + 20, gappy.begin() + 30);
    std::vector<double> crowded = steady(0.0, 30.0, 0.5);
    // Adds a second estimate 10 ms after every other beat from 6 to 19 s. They are appended at the
    // end, so the list must be sorted again.
    for (double t = 6.01; t < 20.0; t += 1.0)
        crowded.push_back(t);
    std::sort(crowded.begin(), crowded.end());
    const std::vector<double> reference = steady(0.0, 30.0, 0.5);
    // The shifts of 0.069 and 0.071 s lie just inside and just outside the 70 ms window. Doubled
    // tempo has 100 estimates for 50 beats from 5 s on: precision 0.5, recall 1, F-measure 2/3.
    // The sequences that stop before 4.9 s are empty after the trim, once as the estimate and once
    // as the reference.
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {reference, reference},
        {reference, steady(0.0, 30.0, 0.5, 0.069)},
        {reference, steady(0.0, 30.0, 0.5, 0.071)},
        {reference, jittered},
        {reference, gappy},
        {reference, crowded},
        {reference, steady(0.0, 30.0, 0.25)},
        {reference, steady(0.0, 30.0, 1.0)},
        {reference, steady(0.0, 4.9, 0.5)},
        {steady(0.0, 4.9, 0.5), reference},
        {reference, {}},
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < cases.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
            const std::vector<double>& beats = side == 0 ? cases[i].first : cases[i].second;
            std::ostringstream text;
            // 17 significant digits carry a double through text unchanged, so both sides score the
            // same times.
            text.precision(17);
            for (double t : beats)
                text << t << "\n";
            // Reference first, then estimate, as the script pairs its arguments.
            files.push_back(
                folder.write("case" + std::to_string(i) + (side == 0 ? ".ref" : ".est"), text.str())
                    .string());
        }
    }
    const programtest::ProgramRun run = runPython(folder, beatScript, files);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    for (size_t i = 0; i < cases.size(); ++i) {
        double expected = -1.0;
        ASSERT_TRUE(lines >> expected) << "case " << i << ": " << run.out;
        // The sequences are passed untrimmed, so matchBeats has to apply the 5-second trim itself
        // to agree.
        EXPECT_NEAR(matchBeats(cases[i].first, cases[i].second).fMeasure(), expected, 1e-9) << "case " << i;
    }
}
