// Chord recall of both detection modes on the generated evaluation set, and their speed.
//
//   bench_chord_recall SETDIR [--param NAME=VALUE]... [--half dev|heldout] [--quiet]
//
// SETDIR is what tools/make_evaluation_set.py wrote (manifest.tsv, the recordings and
// their .lab files). Every recording is scanned through the real run (parameter file,
// AnalysisRun, a result sink) in the default mode, in the improved mode (whole path) and
// in the improved mode deciding with the play runs' fixed lag. The recall figures follow
// the usual definitions of time-weighted chord symbol recall: "root" compares roots
// (no chord counts as a root of its own), "majmin" compares the chords' first seven
// semitones and leaves out reference chords that are neither major, minor nor no chord.
// --param lines go into the improved runs' parameter file (for tuning on the
// development half).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/result_sink.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

// A chord as its root (-1 for no chord) and the semitones 0..7 above it.
struct Chord {
    int root = -1;
    int low = 0; // bits 0..7 of the interval set
    bool known = true;
};

struct Segment {
    double start;
    double end;
    Chord chord;
};

const char* const noteNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

Chord parseReference(const std::string& label) {
    Chord chord;
    if (label == "N")
        return chord;
    const auto colon = label.find(':');
    const std::string root = label.substr(0, colon);
    const std::string quality = colon == std::string::npos ? "maj" : label.substr(colon + 1);
    for (int i = 0; i < 12; ++i)
        if (root == noteNames[i])
            chord.root = i;
    const std::map<std::string, int> masks = {{"maj", 0x91},   {"min", 0x89}, {"7", 0x491},  {"maj7", 0x891},
                                              {"min7", 0x489}, {"dim", 0x49}, {"aug", 0x111}};
    const auto found = masks.find(quality);
    if (chord.root < 0 || found == masks.end()) {
        chord.known = false;
        return chord;
    }
    chord.low = found->second & 0xFF;
    return chord;
}

std::vector<Segment> readLab(const std::filesystem::path& path) {
    std::vector<Segment> segments;
    std::ifstream in(path);
    double start = 0;
    double end = 0;
    std::string label;
    while (in >> start >> end >> label)
        segments.push_back({start, end, parseReference(label)});
    return segments;
}

// Every result of a run as (time, chord).
class Collector final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult& result) override {
        Chord chord;
        const ChordValue detected = result.detectedChord();
        if (detected.root >= 0) {
            chord.root = detected.root;
            chord.low = detected.mask & 0xFF;
        }
        times.push_back(static_cast<double>(result.position.u.sample) / result.sampleRate);
        chords.push_back(chord);
    }
    std::vector<double> times;
    std::vector<Chord> chords;
};

struct Recall {
    double rootHit = 0, rootTotal = 0, majminHit = 0, majminTotal = 0;
    void add(const Recall& o) {
        rootHit += o.rootHit;
        rootTotal += o.rootTotal;
        majminHit += o.majminHit;
        majminTotal += o.majminTotal;
    }
    double root() const { return rootTotal > 0 ? 100.0 * rootHit / rootTotal : 0.0; }
    double majmin() const { return majminTotal > 0 ? 100.0 * majminHit / majminTotal : 0.0; }
};

bool isMajMinOrNone(const Chord& c) {
    return c.known && (c.root < 0 || c.low == 0x91 || c.low == 0x89);
}

Recall score(const std::vector<Segment>& reference, const Collector& estimate, double fileSeconds) {
    // Estimated segments: each result holds until the next one; before the first, no chord.
    std::vector<Segment> estimated;
    if (estimate.times.empty() || estimate.times.front() > 0)
        estimated.push_back({0.0, estimate.times.empty() ? fileSeconds : estimate.times.front(), Chord{}});
    for (size_t i = 0; i < estimate.times.size(); ++i) {
        const double end =
            i + 1 < estimate.times.size() ? estimate.times[i + 1] : std::max(fileSeconds, estimate.times[i]);
        estimated.push_back({estimate.times[i], end, estimate.chords[i]});
    }
    Recall recall;
    for (const Segment& ref : reference) {
        if (!ref.chord.known)
            continue;
        for (const Segment& est : estimated) {
            const double overlap = std::min(ref.end, est.end) - std::max(ref.start, est.start);
            if (overlap <= 0)
                continue;
            recall.rootTotal += overlap;
            if (ref.chord.root == est.chord.root)
                recall.rootHit += overlap;
            if (isMajMinOrNone(ref.chord)) {
                recall.majminTotal += overlap;
                if (ref.chord.root == est.chord.root && ref.chord.low == est.chord.low)
                    recall.majminHit += overlap;
            }
        }
    }
    return recall;
}

struct Outcome {
    Recall recall;
    double seconds = 0; // fastest of the timed scans
    double audio = 0;
};

Outcome scanOnce(const std::string& wav, const std::string& folder, int repeats,
                 const std::vector<Segment>& reference) {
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
        Collector collector;
        run.addSink(collector);
        const auto begin = std::chrono::steady_clock::now();
        run.runAndCapture();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!options->errorText.empty()) {
            std::fprintf(stderr, "%s: %s\n", wav.c_str(), options->errorText.c_str());
            std::exit(1);
        }
        outcome.seconds = std::min(outcome.seconds, took);
        const WaveFormat& format = run.waveFormat();
        const double frames = static_cast<double>(std::filesystem::file_size(wav)) /
                              (format.channels * format.bitsPerSample / 8);
        outcome.audio = frames / format.samplesPerSec;
        if (r == 0)
            outcome.recall = score(reference, collector, outcome.audio);
    }
    return outcome;
}

void writeParams(const std::filesystem::path& folder, const std::vector<std::string>& lines) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "detect.params");
    for (const std::string& line : lines)
        out << line << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SETDIR [--param NAME=VALUE]... [--half dev|heldout] [--quiet]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path set = argv[1];
    std::vector<std::string> extra;
    std::string onlyHalf;
    bool quiet = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--param" && i + 1 < argc) {
            std::string line = argv[++i];
            std::replace(line.begin(), line.end(), '=', ' ');
            extra.push_back(line);
        } else if (arg == "--half" && i + 1 < argc) {
            onlyHalf = argv[++i];
        } else if (arg == "--quiet") {
            quiet = true;
        }
    }
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tonalyx-recall-" + std::to_string(::getpid()));
    std::vector<std::string> improved = {"detector_ImprovedMode 1"};
    improved.insert(improved.end(), extra.begin(), extra.end());
    std::vector<std::string> lagged = improved;
    lagged.push_back("improved_ScanFixedLag 1");
    writeParams(work / "improved", improved);
    writeParams(work / "lagged", lagged);

    std::ifstream manifest(set / "manifest.tsv");
    if (!manifest) {
        std::fprintf(stderr, "%s: no manifest.tsv (run tools/make_evaluation_set.py first)\n", set.c_str());
        return 1;
    }
    std::string line;
    std::getline(manifest, line);
    std::map<std::string, Recall> groups[3];
    double defaultSeconds = 0, improvedSeconds = 0, audioSeconds = 0;
    if (!quiet)
        std::printf("%-34s %-8s %-9s | default root majmin | improved root majmin | fixed-lag majmin\n",
                    "piece", "half", "kind");
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, half, chain, kind, path;
        std::getline(fields, name, '\t');
        std::getline(fields, half, '\t');
        std::getline(fields, chain, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, path, '\t');
        if (!onlyHalf.empty() && half != onlyHalf)
            continue;
        const std::string wav = (set / (path + ".wav")).string();
        const std::vector<Segment> reference = readLab(set / (path + ".lab"));
        const Outcome plain = scanOnce(wav, "", 3, reference);
        const Outcome best = scanOnce(wav, (work / "improved").string(), 3, reference);
        const Outcome lag = scanOnce(wav, (work / "lagged").string(), 1, reference);
        defaultSeconds += plain.seconds;
        improvedSeconds += best.seconds;
        audioSeconds += plain.audio;
        if (!quiet)
            std::printf("%-34s %-8s %-9s |      %5.1f  %5.1f  |       %5.1f  %5.1f  |  %5.1f\n", name.c_str(),
                        half.c_str(), kind.c_str(), plain.recall.root(), plain.recall.majmin(),
                        best.recall.root(), best.recall.majmin(), lag.recall.majmin());
        const std::string rateGroup = kind.rfind("rate", 0) == 0 ? kind.substr(4) : kind;
        const Outcome* outcomes[3] = {&plain, &best, &lag};
        for (int m = 0; m < 3; ++m) {
            // The resampled copies count only in their rate's group, not in the halves.
            if (kind.rfind("rate", 0) != 0)
                groups[m][half].add(outcomes[m]->recall);
            groups[m][half + " " + rateGroup].add(outcomes[m]->recall);
        }
    }
    std::printf("\n%-22s | default root majmin | improved root majmin | fixed-lag root majmin\n", "group");
    for (const auto& [group, recall] : groups[1]) {
        const Recall& plain = groups[0][group];
        const Recall& lag = groups[2][group];
        std::printf("%-22s |      %5.1f  %5.1f  |       %5.1f  %5.1f  |        %5.1f  %5.1f\n", group.c_str(),
                    plain.root(), plain.majmin(), recall.root(), recall.majmin(), lag.root(), lag.majmin());
    }
    std::printf(
        "\nscan speed: default %.0fx real time, improved %.0fx real time; improved / default cost %.3f\n",
        audioSeconds / defaultSeconds, audioSeconds / improvedSeconds, improvedSeconds / defaultSeconds);
    std::filesystem::remove_all(work);
    return 0;
}
