// The song scan's thread: one scan run with the timeline and the .lab writer as sinks.
#include "run/song_scan.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/wave_file.h"
#include "core/errors.h"
#include "run/analysis_run.h"
#include "run/chord_timeline.h"
#include "run/lab_writer.h"
#include "run/recording_beats.h"
#include "run/recording_key_sink.h"

namespace tonalyx {

namespace {

// Below the play thread's priority (0), well above idle.
constexpr int scanNiceness = 10;

} // namespace

SongScan::SongScan(const RunOptions& playOptions, const SessionState& session)
    : shared(std::make_shared<Shared>()) {
    shared->options = playOptions;
    shared->options.scanOnly = true;
    shared->options.noTrace = true;
    shared->options.outputFile.clear();
    shared->options.recordChords = false;
    shared->options.scoreRun = false;
    shared->options.saveParams = false;
    // scan takes any text here for a failure, so a message copied along with the play run's
    // options must not stay.
    shared->options.errorText.clear();
    shared->session = session;
}

// The cancel flag is set before the join, so that a running scan can end early instead of holding
// up the destructor. Holding threadLock during the join cannot deadlock, because the scan's thread
// never takes it.
SongScan::~SongScan() {
    shared->cancel = true;
    std::lock_guard<std::mutex> guard(threadLock);
    started = true; // a start that comes later does nothing
    if (thread.joinable())
        thread.join();
}

void SongScan::start() {
    std::lock_guard<std::mutex> guard(threadLock);
    if (started)
        return;
    started = true;
    // The thread holds its own reference to the shared state and never touches the SongScan object
    // itself.
    thread = std::thread([state = shared] {
        // The sound comes first: the scan yields the processor to the play run.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), scanNiceness);
        scan(*state);
    });
}

std::shared_ptr<const SongScanResult> SongScan::result() const {
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->result;
}

void SongScan::scan(Shared& shared) {
    auto result = std::make_shared<SongScanResult>();
    char* labText = nullptr;
    size_t labSize = 0;
    FILE* lab = ::open_memstream(&labText, &labSize);
    {
        AnalysisRun run(shared.options, shared.session);
        ChordTimeline timeline(&shared.cancel);
        LabWriter labWriter(lab, shared.options.waveFile);
        RecordingKeySink recordingKey;
        run.addSink(timeline);
        run.addSink(recordingKey);
        if (lab != nullptr)
            run.addSink(labWriter);
        run.runAndCapture();
        result->errorText = shared.options.errorText;
        if (lab == nullptr && result->errorText.empty())
            result->errorText = "no memory for the song's chords";
        if (result->errorText.empty()) {
            result->chords = timeline.finish(waveFrameCount(shared.options.waveFile));
            result->recordingKey = recordingKey.key();
            if (!labWriter.finish())
                result->errorText = "no memory for the song's chords";
        }
    }
    if (lab != nullptr) {
        std::fclose(lab);
        result->lab.assign(labText, labSize);
    }
    std::free(labText);
    const bool scanned = result->errorText.empty();
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.result = result;
    }
    if (!scanned)
        return;
    // The chords are shown as soon as they are known; the beats, a slower pass of their own
    // over the same file, follow in a second result. A recording whose beats cannot be found
    // keeps its chords, and its chart goes by chord changes.
    auto withBeats = std::make_shared<SongScanResult>(*result);
    try {
        withBeats->beats = recordingBeats(shared.options.waveFile, {}, &shared.cancel);
    } catch (const TextException&) {
        return;
    }
    if (withBeats->beats.empty())
        return;
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.result = std::move(withBeats);
}

} // namespace tonalyx
