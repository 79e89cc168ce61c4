// Chord and key scores of both detection modes on the generated evaluation set, beside
// Queen Mary's key detector, and the modes' speed.
//
//   bench_chord_recall SETDIR [--param NAME=VALUE]... [--half dev|heldout] [--set basic|hard]
//                      [--quiet]
//
// SETDIR is what tools/make_evaluation_set.py wrote: manifest.tsv (columns found by their
// header: name, half, kind, path, and where the set has them set, style, texture,
// degradation, tuning in cents), and for each PATH the recording PATH.wav, its chords
// PATH.lab and, where the set has them, its global key PATH.key and key spans
// PATH.key.lab. Every recording is scanned through the real run (parameter file,
// AnalysisRun, a result sink) in the default mode, in the improved mode (whole path) and in
// the improved mode deciding with the play runs' fixed lag.
//
// Chords are scored with mir_eval's rules (run/chord_recall's levels): root, majmin,
// majmin_inv, sevenths, and seg, the smaller of over- and under-segmentation; the keys
// with mir_eval's weighted score of the global key and the share of time in which the
// local key is right (run/key_score). A mode's global key is the key it shows longest;
// qm-dsp's is the most frequent of its per-block keys, its local key the per-block track.
// Group figures weigh every second alike (a global key score is the mean over recordings).
// --param lines go into the improved runs' parameter file (for tuning on the
// development half).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/reference/lab_annotations.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/chord_recall.h"
#include "run/harte_label.h"
#include "run/key_labels.h"
#include "run/key_score.h"
#include "run/result_sink.h"
#include "run/run_options.h"
#if TONALYX_HAVE_QM_DSP
#include "bench/qm_key_track.h"
#endif
#include "bench/eval_manifest.h"

using namespace tonalyx;

namespace {

// The key a result shows: the improved mode's local key (tonic and mode); the default mode's
// DetectionResult::key names a major key and its relative minor together (0..11) and is
// scored as the major key.
MusicalKey keyOfResult(const DetectionResult& result) {
    if (result.localKey.valid())
        return result.localKey;
    if (result.key < 0 || result.key > 11)
        return MusicalKey{};
    return MusicalKey{result.key, false};
}

// The key shown longest, "X" when none is shown; ties go to the lower tonic, major first.
MusicalKey longestKey(const std::vector<KeySpan>& spans) {
    std::map<std::pair<int32_t, bool>, double> seconds;
    for (const KeySpan& span : spans)
        if (span.key.tonic >= 0)
            seconds[{span.key.tonic, span.key.minor}] += span.end - span.start;
    MusicalKey best;
    double most = 0.0;
    for (const auto& [key, time] : seconds) {
        if (time > most) {
            most = time;
            best = MusicalKey{key.first, key.second};
        }
    }
    return best;
}

// Every result of a run as a stretch of its detected chord and key, until the next result.
class Collector final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult& result) override {
        const double time = static_cast<double>(result.position.u.sample) / result.sampleRate;
        if (!chords.empty()) {
            chords.back().end = time;
            keys.back().end = time;
        }
        chords.push_back({time, time, harteLabel(result.detectedChord()), 0});
        keys.push_back({time, time, keyOfResult(result), 0});
    }
    void runFinished(const AnalysisSummary& summary) override { recordingKey = summary.recordingKey; }
    // The key the analyser gave the whole recording (the improved mode's), none otherwise.
    MusicalKey recordingKey;
    // The whole file: no chord before the first result, the last one to the end.
    std::vector<LabSegment> chordEstimate(double fileSeconds) const {
        std::vector<LabSegment> whole;
        if (chords.empty() || chords.front().start > 0)
            whole.push_back({0.0, chords.empty() ? fileSeconds : chords.front().start, "N", 0});
        whole.insert(whole.end(), chords.begin(), chords.end());
        whole.back().end = std::max(fileSeconds, whole.back().end);
        return whole;
    }
    std::vector<KeySpan> keyEstimate(double fileSeconds) const {
        std::vector<KeySpan> whole = keys;
        if (!whole.empty())
            whole.back().end = std::max(fileSeconds, whole.back().end);
        return whole;
    }

private:
    std::vector<LabSegment> chords;
    std::vector<KeySpan> keys;
};

// A recording's references: chords always, keys where the set has them.
struct References {
    std::vector<LabSegment> chords;
    bool hasKey = false;
    MusicalKey key;
    bool hasKeySpans = false;
    std::vector<KeySpan> keySpans;
};

struct Scores {
    ChordRecall chords;
    KeyScore keys;
    void add(const Scores& o) {
        chords.add(o.chords);
        keys.add(o.keys);
    }
};

void scoreKeys(const References& references, const MusicalKey& global, const std::vector<KeySpan>& spans,
               KeyScore& score) {
    if (references.hasKey)
        score.addGlobal(references.key, global);
    if (references.hasKeySpans)
        score.addLocal(references.keySpans, spans);
}

std::vector<LabSegment> readLab(const std::filesystem::path& path) {
    std::vector<LabSegment> segments;
    if (!readLabSegments(path.string(), segments)) {
        std::fprintf(stderr, "%s: cannot read the reference\n", path.c_str());
        std::exit(1);
    }
    return segments;
}

References readReferences(const std::filesystem::path& base) {
    References references;
    references.chords = readLab(base.string() + ".lab");
    try {
        const std::filesystem::path key = base.string() + ".key";
        const std::filesystem::path spans = base.string() + ".key.lab";
        if ((references.hasKey = std::filesystem::exists(key)))
            references.key = readKeyFile(key.string());
        if ((references.hasKeySpans = std::filesystem::exists(spans)))
            references.keySpans = readKeyLabFile(spans.string());
    } catch (const TextException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(1);
    }
    return references;
}

struct Outcome {
    Scores scores;
    MusicalKey global;
    double seconds = 0; // fastest of the scans after the first (the first collects the results)
    double audio = 0;
};

Outcome scanOnce(const std::string& wav, const std::string& folder, int repeats,
                 const References& references) {
    Outcome outcome;
    outcome.seconds = 1e30;
    for (int r = 0; r < repeats; ++r) {
        std::vector<std::string> args = {"-x", wav};
        if (!folder.empty()) {
            args.push_back(folder);
            args.push_back("-rd");
        } else {
            args.push_back("-rb");
        }
        args.push_back("-n");
        RunOptions* parsed = nullptr;
        const int32_t rc = parseRunOptions(args, parsed);
        std::unique_ptr<RunOptions> options(parsed);
        if (rc != 0) {
            std::fprintf(stderr, "%s: %s\n", wav.c_str(), options->errorText.c_str());
            std::exit(1);
        }
        SessionState session;
        AnalysisRun run(*options, session);
        // The first scan collects the results; the others, timed, are scans alone.
        Collector collector;
        if (r == 0)
            run.addSink(collector);
        const auto begin = std::chrono::steady_clock::now();
        run.runAndCapture();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!options->errorText.empty()) {
            std::fprintf(stderr, "%s: %s\n", wav.c_str(), options->errorText.c_str());
            std::exit(1);
        }
        if (r > 0 || repeats == 1)
            outcome.seconds = std::min(outcome.seconds, took);
        const WaveFormat& format = run.waveFormat();
        const double frames = static_cast<double>(std::filesystem::file_size(wav)) /
                              (format.channels * format.bitsPerSample / 8);
        outcome.audio = frames / format.samplesPerSec;
        if (r == 0) {
            std::vector<std::string> warnings;
            outcome.scores.chords = chordRecall(references.chords, collector.chordEstimate(outcome.audio),
                                                "reference", false, warnings);
            const std::vector<KeySpan> keys = collector.keyEstimate(outcome.audio);
            outcome.global = collector.recordingKey.valid() ? collector.recordingKey : longestKey(keys);
            scoreKeys(references, outcome.global, keys, outcome.scores.keys);
        }
    }
    return outcome;
}

void writeParams(const std::filesystem::path& folder, const std::vector<std::string>& lines) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "detect.params");
    for (const std::string& line : lines)
        out << line << "\n";
}

std::string percent(double share, bool present) {
    char text[16];
    if (!present)
        return "    -";
    std::snprintf(text, sizeof text, "%5.1f", 100.0 * share);
    return text;
}

std::string chordColumns(const ChordRecall& r) {
    return percent(r.level(ChordLevel::Root), true) + " " + percent(r.level(ChordLevel::Majmin), true) + " " +
           percent(r.level(ChordLevel::MajminInv), true) + " " +
           percent(r.level(ChordLevel::Sevenths), true) + " " + percent(r.seg(), true);
}

std::string keyColumns(const KeyScore& k) {
    return percent(k.weighted(), k.globalCount() > 0) + " " +
           percent(k.local().share(), k.local().weighed > 0);
}

} // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: %s SETDIR [--param NAME=VALUE]... [--half dev|heldout] [--set basic|hard] [--quiet]\n";
    if (argc < 2) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    const std::filesystem::path set = argv[1];
    std::vector<std::string> extra;
    std::string onlyHalf;
    std::string onlySet;
    bool quiet = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--param" && i + 1 < argc) {
            std::string line = argv[++i];
            std::replace(line.begin(), line.end(), '=', ' ');
            extra.push_back(line);
        } else if (arg == "--half" && i + 1 < argc) {
            onlyHalf = argv[++i];
        } else if (arg == "--set" && i + 1 < argc) {
            onlySet = argv[++i];
            if (onlySet != "basic" && onlySet != "hard") {
                std::fprintf(stderr, "--set takes basic or hard, not \"%s\"\n", onlySet.c_str());
                return 2;
            }
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    const Manifest manifest = readManifest(set / "manifest.tsv");
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tonalyx-recall-" + std::to_string(::getpid()));
    std::vector<std::string> improved = {"detector_ImprovedMode 1"};
    improved.insert(improved.end(), extra.begin(), extra.end());
    std::vector<std::string> lagged = improved;
    lagged.push_back("improved_ScanFixedLag 1");
    writeParams(work / "improved", improved);
    writeParams(work / "lagged", lagged);

    // Scores per group: the three modes, then qm-dsp's keys.
    constexpr int modes = 3;
    std::map<std::string, Scores> groups[modes + 1];
    double defaultSeconds = 0, improvedSeconds = 0, audioSeconds = 0;
    bool anyKeys = false;
#if TONALYX_HAVE_QM_DSP
    const bool qm = true;
#else
    const bool qm = false;
#endif
    if (!quiet)
        std::printf("%-30s %-7s %-9s | default majmin seg | improved root majmin seg | fixed-lag majmin | "
                    "key: reference, default, improved%s\n",
                    "piece", "half", "kind", qm ? ", qm-dsp" : "");
    for (const auto& row : manifest.rows) {
        const std::string& half = row.at("half");
        if (!onlyHalf.empty() && half != onlyHalf)
            continue;
        if (!onlySet.empty() && (manifest.has("set") ? row.at("set") : "basic") != onlySet)
            continue;
        const std::string base = (set / row.at("path")).string();
        const std::string wav = base + ".wav";
        const References references = readReferences(base);
        anyKeys = anyKeys || references.hasKey || references.hasKeySpans;
        const Outcome plain = scanOnce(wav, "", 3, references);
        const Outcome best = scanOnce(wav, (work / "improved").string(), 3, references);
        const Outcome lag = scanOnce(wav, (work / "lagged").string(), 1, references);
        Scores qmScores;
        std::string qmKey;
#if TONALYX_HAVE_QM_DSP
        QmKeyTrack track;
        std::string why;
        if (!qmKeyTrack(wav, track, why)) {
            std::fprintf(stderr, "qm-dsp: %s\n", why.c_str());
            return 1;
        }
        scoreKeys(references, track.global, track.spans, qmScores.keys);
        qmKey = ", " + keyText(track.global);
#endif
        defaultSeconds += plain.seconds;
        improvedSeconds += best.seconds;
        audioSeconds += plain.audio;
        if (!quiet) {
            const std::string keys = (references.hasKey ? keyText(references.key) : "-") + ", " +
                                     keyText(plain.global) + ", " + keyText(best.global) + qmKey;
            std::printf("%-30s %-7s %-9s |       %s %s |         %s  %s %s |            %s | %s\n",
                        row.at("name").c_str(), half.c_str(), row.at("kind").c_str(),
                        percent(plain.scores.chords.level(ChordLevel::Majmin), true).c_str(),
                        percent(plain.scores.chords.seg(), true).c_str(),
                        percent(best.scores.chords.level(ChordLevel::Root), true).c_str(),
                        percent(best.scores.chords.level(ChordLevel::Majmin), true).c_str(),
                        percent(best.scores.chords.seg(), true).c_str(),
                        percent(lag.scores.chords.level(ChordLevel::Majmin), true).c_str(), keys.c_str());
        }
        const Scores* outcomes[modes + 1] = {&plain.scores, &best.scores, &lag.scores, &qmScores};
        for (const std::string& group : groupsOf(row, manifest))
            for (int m = 0; m <= modes; ++m)
                groups[m][group].add(*outcomes[m]);
    }

    std::printf("\nChords (mir_eval's rules, percent)\n");
    std::printf("%-36s | default: root majmin mj_inv 7ths  seg | improved: root majmin mj_inv 7ths  seg | "
                "fixed lag: root majmin mj_inv 7ths  seg\n",
                "group");
    for (const auto& [group, scores] : groups[0]) {
        std::printf("%-36s |          %s |           %s |            %s\n", group.c_str(),
                    chordColumns(scores.chords).c_str(), chordColumns(groups[1][group].chords).c_str(),
                    chordColumns(groups[2][group].chords).c_str());
    }

    std::printf("\nKeys (percent): mir_eval's weighted score of the global key (mean over recordings) and "
                "the time share of the right local key\n");
    std::printf("global key: the improved mode's recording key, the default mode's the key it shows longest, "
                "qm-dsp's the most frequent of its per-block keys; local key: each result's (qm-dsp: each "
                "block's) key until the next\n");
    std::printf("the default mode's key names a major key and its relative minor in one: scored as the "
                "major key\n");
    if (!anyKeys)
        std::printf("no .key or .key.lab files in this set: the key columns are empty\n");
    if (!qm)
        std::printf(
            "qm-dsp (libqm-dsp-dev) was not found when this benchmark was built: its column is left out\n");
    std::printf("%-36s | default: global local | improved: global local | fixed lag: global local%s\n",
                "group", qm ? " | qm-dsp: global local" : "");
    for (const auto& [group, scores] : groups[0]) {
        std::string line = std::string(group) + std::string(group.size() < 36 ? 36 - group.size() : 0, ' ') +
                           " |           " + keyColumns(scores.keys) + " |            " +
                           keyColumns(groups[1][group].keys) + " |             " +
                           keyColumns(groups[2][group].keys);
        if (qm)
            line += " |          " + keyColumns(groups[3][group].keys);
        std::printf("%s\n", line.c_str());
    }
    std::printf(
        "\nscan speed: default %.0fx real time, improved %.0fx real time; improved / default cost %.3f\n",
        audioSeconds / defaultSeconds, audioSeconds / improvedSeconds, improvedSeconds / defaultSeconds);
    std::filesystem::remove_all(work);
    return 0;
}
