// The beat trackers of the field side by side on the generated evaluation set: Queen
// Mary's (qm-dsp's TempoTrackV2 with its downbeat finder, our beat stage in beats/,
// reached through run/recording_beats as a run reaches it) and aubio's (aubio_tempo),
// scored against the beats of each piece's tempo map, and what the chosen one costs.
//
//   bench_beat_tracking SETDIR [--jobs N] [--beats-per-bar N] [--half dev|heldout] [--quiet]
//
// SETDIR is what tools/make_evaluation_set.py wrote: manifest.tsv and for each PATH the
// recording PATH.wav and its beats PATH.beats (time, beat in bar). Beats are scored as
// mir_eval.beat.f_measure scores them (the first 5 s trimmed, +-70 ms, run/beat_score): a
// group's figure is the mean of its recordings' F-measures. Bars: the share of the
// reference's bar lines (after 5 s) that an estimated bar line falls within 70 ms of, and
// the F-measure of the bar lines alike. Cost: CPU time of each tracker per minute of audio,
// and against an improved scan of the same recordings (-x FILE -rb -n --improved through
// AnalysisRun), each measured on the thread that ran it.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_file.h"
#include "bench/aubio_beat_track.h"
#include "bench/eval_manifest.h"
#include "core/errors.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/beat_file.h"
#include "run/beat_score.h"
#include "run/recording_beats.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double improvedScanSeconds(const std::string& wav) {
    std::vector<std::string> args = {"-x", wav, "-rb", "-n"};
    RunOptions* parsed = nullptr;
    const int32_t rc = parseRunOptions(args, parsed);
    std::unique_ptr<RunOptions> options(parsed);
    if (rc != 0)
        throw TextException(wav + ": " + options->errorText);
    options->improvedMode = true;
    SessionState session;
    AnalysisRun run(*options, session);
    const double begin = threadSeconds();
    run.runAndCapture();
    const double took = threadSeconds() - begin;
    if (!options->errorText.empty())
        throw TextException(wav + ": " + options->errorText);
    return took;
}

struct Outcome {
    BeatMatch qmBeats, aubioBeats, qmBars;
    double qmF = 0, aubioF = 0, barF = 0;
    double qmSeconds = 0, aubioSeconds = 0, scanSeconds = 0, audioSeconds = 0;
    bool barsShown = false; // the reference has bar lines after the trim
    std::string error;
};

Outcome measure(const std::filesystem::path& base, const BeatOptions& options) {
    Outcome outcome;
    const std::filesystem::path wav = base.string() + ".wav";
    const BeatTrack reference = readBeatFile(base.string() + ".beats");
    double begin = threadSeconds();
    const BeatTrack ours = recordingBeats(wav, options);
    outcome.qmSeconds = threadSeconds() - begin;
    begin = threadSeconds();
    const std::vector<double> theirs = aubioBeats(wav);
    outcome.aubioSeconds = threadSeconds() - begin;
    outcome.scanSeconds = improvedScanSeconds(wav.string());
    WaveReadState state;
    WaveFormatRecord record;
    if (openWaveFile(wav, state, record) == 0 && findDataChunk(state) == 0)
        outcome.audioSeconds =
            static_cast<double>(waveFrameCount(state, record.format)) / record.format.samplesPerSec;
    const std::vector<double> referenceBeats = beatSeconds(reference);
    outcome.qmBeats = matchBeats(referenceBeats, beatSeconds(ours));
    outcome.aubioBeats = matchBeats(referenceBeats, theirs);
    outcome.qmBars = matchBeats(barSeconds(reference), barSeconds(ours));
    outcome.qmF = outcome.qmBeats.fMeasure();
    outcome.aubioF = outcome.aubioBeats.fMeasure();
    outcome.barF = outcome.qmBars.fMeasure();
    outcome.barsShown = outcome.qmBars.reference > 0;
    return outcome;
}

struct Group {
    int recordings = 0;
    double qmF = 0, aubioF = 0, barF = 0;
    BeatMatch bars, qmBeats, aubioBeats;
    void add(const Outcome& o) {
        qmBeats.add(o.qmBeats);
        aubioBeats.add(o.aubioBeats);
        ++recordings;
        qmF += o.qmF;
        aubioF += o.aubioF;
        barF += o.barF;
        bars.add(o.qmBars);
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: %s SETDIR [--jobs N] [--beats-per-bar N] [--half dev|heldout] [--quiet]\n";
    if (argc < 2) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    const std::filesystem::path set = argv[1];
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    BeatOptions options;
    std::string onlyHalf;
    bool quiet = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--jobs" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--beats-per-bar" && i + 1 < argc) {
            options.beatsPerBar = std::atoi(argv[++i]);
        } else if (arg == "--half" && i + 1 < argc) {
            onlyHalf = argv[++i];
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    const Manifest manifest = readManifest(set / "manifest.tsv");
    std::vector<const std::map<std::string, std::string>*> rows;
    for (const auto& row : manifest.rows)
        if (onlyHalf.empty() || row.at("half") == onlyHalf)
            rows.push_back(&row);
    std::vector<Outcome> outcomes(rows.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::min<size_t>(jobs, rows.size()); ++w) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < rows.size();) {
                try {
                    outcomes[i] = measure(set / rows[i]->at("path"), options);
                } catch (const std::exception& e) {
                    outcomes[i].error = e.what();
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    std::map<std::string, Group> groups;
    Group all;
    double qmSeconds = 0, aubioSeconds = 0, scanSeconds = 0, audioSeconds = 0;
    if (!quiet)
        std::printf("%-44s %-7s %-9s | beat F qm-dsp aubio | bars hit F\n", "piece", "half", "kind");
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = *rows[i];
        const Outcome& o = outcomes[i];
        if (!o.error.empty()) {
            std::fprintf(stderr, "%s\n", o.error.c_str());
            return 1;
        }
        if (!quiet)
            std::printf("%-44s %-7s %-9s | %5.1f %5.1f | %5.1f %5.1f\n", row.at("name").c_str(),
                        row.at("half").c_str(), row.at("kind").c_str(), 100 * o.qmF, 100 * o.aubioF,
                        100 * o.qmBars.recall(), 100 * o.barF);
        for (const std::string& group : groupsOf(row, manifest))
            groups[group].add(o);
        all.add(o);
        qmSeconds += o.qmSeconds;
        aubioSeconds += o.aubioSeconds;
        scanSeconds += o.scanSeconds;
        audioSeconds += o.audioSeconds;
    }
    std::printf("\n%-48s %4s | %13s %7s | %9s %7s\n", "group", "n", "beat F qm-dsp", "aubio", "bars hit",
                "bar F");
    const auto line = [](const std::string& name, const Group& g) {
        const double n = std::max(1, g.recordings);
        std::printf("%-48s %4d | %13.1f %7.1f | %9.1f %7.1f\n", name.c_str(), g.recordings, 100 * g.qmF / n,
                    100 * g.aubioF / n, 100 * g.bars.recall(), 100 * g.barF / n);
    };
    for (const auto& [name, group] : groups)
        line(name, group);
    line("all recordings", all);
    std::printf(
        "\nmean offset of the matched beats (estimate - reference): qm-dsp %+.1f ms, aubio %+.1f ms\n",
        1000 * all.qmBeats.meanOffset(), 1000 * all.aubioBeats.meanOffset());
    const double minutes = audioSeconds / 60;
    std::printf(
        "\ncost per minute of audio (CPU, %.1f minutes): qm-dsp %.1f ms, aubio %.1f ms, improved scan "
        "%.1f ms\n",
        minutes, 1000 * qmSeconds / minutes, 1000 * aubioSeconds / minutes, 1000 * scanSeconds / minutes);
    std::printf("qm-dsp beats / improved scan: %.3f; aubio beats / improved scan: %.3f\n",
                qmSeconds / scanSeconds, aubioSeconds / scanSeconds);
    return 0;
}
