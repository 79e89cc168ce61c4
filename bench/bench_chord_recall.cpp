// Chord recall of both detection modes on the generated evaluation set, and their speed.
//
//   bench_chord_recall SETDIR [--param NAME=VALUE]... [--half dev|heldout] [--quiet]
//
// SETDIR is what tools/make_evaluation_set.py wrote (manifest.tsv, the recordings and
// their .lab files). Every recording is scanned through the real run (parameter file,
// AnalysisRun, a result sink) in the default mode, in the improved mode (whole path) and
// in the improved mode deciding with the play runs' fixed lag. The recall figures follow
// the program's own time-weighted chord symbol recall (run/chord_recall, as --eval
// prints it): "root" compares roots (no chord matches no chord), "majmin" compares the
// chords' first eight semitones and leaves out reference chords that are neither major,
// minor nor no chord.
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
#include "engine/reference/lab_annotations.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/chord_recall.h"
#include "run/harte_label.h"
#include "run/result_sink.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

// Every result of a run as a stretch of its detected chord, until the next result.
class Collector final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult& result) override {
        const double time = static_cast<double>(result.position.u.sample) / result.sampleRate;
        if (!segments.empty())
            segments.back().end = time;
        segments.push_back({time, time, harteLabel(result.detectedChord()), 0});
    }
    // The whole file: no chord before the first result, the last one to the end.
    std::vector<LabSegment> estimate(double fileSeconds) const {
        std::vector<LabSegment> whole;
        if (segments.empty() || segments.front().start > 0)
            whole.push_back({0.0, segments.empty() ? fileSeconds : segments.front().start, "N", 0});
        whole.insert(whole.end(), segments.begin(), segments.end());
        whole.back().end = std::max(fileSeconds, whole.back().end);
        return whole;
    }

private:
    std::vector<LabSegment> segments;
};

// Percentages of the project's own chord symbol recall (the one --eval prints).
struct Recall {
    ChordRecall seconds;
    void add(const Recall& o) { seconds.add(o.seconds); }
    double root() const { return 100.0 * seconds.root(); }
    double majmin() const { return 100.0 * seconds.majmin(); }
};

Recall score(const std::vector<LabSegment>& reference, const Collector& estimate, double fileSeconds) {
    std::vector<std::string> warnings;
    return Recall{chordRecall(reference, estimate.estimate(fileSeconds), "reference", false, warnings)};
}

std::vector<LabSegment> readLab(const std::filesystem::path& path) {
    std::vector<LabSegment> segments;
    if (!readLabSegments(path.string(), segments)) {
        std::fprintf(stderr, "%s: cannot read the reference\n", path.c_str());
        std::exit(1);
    }
    return segments;
}

struct Outcome {
    Recall recall;
    double seconds = 0; // fastest of the scans after the first (the first collects the chords)
    double audio = 0;
};

Outcome scanOnce(const std::string& wav, const std::string& folder, int repeats,
                 const std::vector<LabSegment>& reference) {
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
        // The first scan collects the chords; the others, timed, are scans alone.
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
        const std::vector<LabSegment> reference = readLab(set / (path + ".lab"));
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
