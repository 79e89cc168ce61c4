// The play thread of a window's run, and all that the window reads from or asks of
// the player.
#include "run/playback_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>

#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/display_queue.h"

namespace tonalyx {

// Everything the play thread touches; shared by the session and the thread.
struct PlaybackSession::Run {
    std::unique_ptr<RunOptions> options;
    std::shared_ptr<SessionState> session;
    DisplayQueue queue;
    std::unique_ptr<AnalysisRun> player;
    std::atomic<bool> running{false};

    ~Run() {
        // The run refers to the options, the session state and the queue, so it goes first.
        player.reset();
        options.reset();
    }
};

PlaybackSession::PlaybackSession(std::unique_ptr<RunOptions> options, std::shared_ptr<SessionState> state,
                                 std::string runTitle)
    : run(std::make_shared<Run>()), title(std::move(runTitle)) {
    run->options = std::move(options);
    run->session = state ? std::move(state) : std::make_shared<SessionState>();
    if (run->options) {
        run->player = std::make_unique<AnalysisRun>(*run->options, *run->session);
        run->player->addSink(run->queue);
        Run* shared = run.get();
        run->player->player().afterSeek = [shared] {
            shared->player->restartAnalysis();
            shared->queue.restart(shared->player->player().seeksDone());
        };
        // A live run has no song to scan ahead.
        if (!run->options->scanOnly && !run->options->liveInput) {
            songScan = std::make_shared<SongScan>(*run->options, *run->session);
            // Once the sound has started: the scan must not hold it up. A play thread
            // that outlived the session finds the scan gone.
            run->player->player().afterFirstBuffer = [scan = std::weak_ptr<SongScan>(songScan)] {
                if (const std::shared_ptr<SongScan> alive = scan.lock())
                    alive->start();
            };
        }
    }
}

PlaybackSession::~PlaybackSession() {
    if (!stopGivenUp) {
        requestStop();
        waitForEnd();
    }
    if (playThread.joinable()) {
        if (stopGivenUp)
            playThread.detach(); // the thread keeps its own reference to the run
        else
            playThread.join();
    }
}

void PlaybackSession::start(std::function<void()> threadEnded) {
    run->running = true;
    playThread = std::thread([state = run, ended = std::move(threadEnded)]() mutable {
        if (state->options)
            state->options->errorText.clear();
        if (state->player)
            state->player->runAndCapture();
        state->running = false;
        // Let go of the run before saying so: after a given-up stop wait this is the
        // last reference, and the player is destroyed here, on its own thread.
        state.reset();
        if (ended)
            ended();
    });
}

bool PlaybackSession::hasPlayer() const {
    return run->player != nullptr;
}

bool PlaybackSession::live() const {
    return run->options && run->options->liveInput;
}

bool PlaybackSession::running() const {
    return run->running;
}

void PlaybackSession::togglePause() {
    if (run->player)
        run->player->control().togglePause();
}

bool PlaybackSession::isPaused() const {
    return run->player && run->player->control().isPaused();
}

void PlaybackSession::requestStop() {
    if (run->player && run->running)
        run->player->control().requestStop();
}

bool PlaybackSession::waitForEnd() {
    if (!run->player || stopGivenUp) {
        const bool ended = !run->running;
        if (!ended)
            stopGivenUp = true;
        return ended;
    }
    if (!run->running)
        return true;
    for (int32_t waited = stopWaitStep;; waited += stopWaitStep) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stopWaitStep));
        if (!run->running)
            return true;
        if (waited > stopWaitLimit) {
            stopGivenUp = true; // nothing is shown for the time-out itself
            return false;
        }
    }
}

std::vector<std::unique_ptr<DetectionResult>> PlaybackSession::takeResults() {
    std::vector<std::unique_ptr<DetectionResult>> taken;
    if (!run->player)
        return taken;
    std::deque<DetectionResult> published;
    uint32_t seek = 0;
    // The run's shape comes with the results, from under the queue's lock.
    if (!run->queue.take(published, publishedShape, seek))
        return taken;
    // Results of the place before a seek the run has not carried out yet are stale.
    if (seek != run->player->player().seeksRequested())
        return taken;
    taken.reserve(published.size());
    for (const DetectionResult& result : published)
        taken.push_back(std::make_unique<DetectionResult>(result));
    return taken;
}

PlaybackSession::Snapshot PlaybackSession::snapshot() const {
    return Snapshot{publishedShape.format, title, isPaused()};
}

void PlaybackSession::seek(int64_t sample) {
    if (run->player)
        run->player->player().requestSeek(sample);
}

void PlaybackSession::setLoop(int64_t start, int64_t end) {
    if (run->player)
        run->player->player().setLoop(start, end);
}

void PlaybackSession::setStretch(int32_t speedPercent, int32_t semitones) {
    if (run->player)
        run->player->player().setStretch(std::clamp(speedPercent, 50, 150), std::clamp(semitones, -12, 12));
}

int32_t PlaybackSession::speedPercent() const {
    return run->player ? run->player->player().speedPercent() : 100;
}

int32_t PlaybackSession::pitchSemitones() const {
    return run->player ? run->player->player().pitchSemitones() : 0;
}

int64_t PlaybackSession::soundingFrame() const {
    return run->player ? run->player->player().soundingFrame() : -1;
}

int64_t PlaybackSession::hopFrames() const {
    return run->player ? publishedShape.hop : 0;
}

bool PlaybackSession::seekPending() const {
    return run->player && run->player->player().seeksDone() != run->player->player().seeksRequested();
}

std::shared_ptr<const SongScanResult> PlaybackSession::songChords() const {
    if (knownSong)
        return knownSong;
    return songScan ? songScan->result() : nullptr;
}

void PlaybackSession::reuseSongChords(std::shared_ptr<const SongScanResult> known) {
    if (!known || !songScan)
        return;
    knownSong = std::move(known);
    // The play thread's hook finds the scan gone.
    songScan.reset();
}

std::string PlaybackSession::errorText() const {
    return run->options ? run->options->errorText : std::string();
}

} // namespace tonalyx
