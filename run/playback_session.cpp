// The play thread of a window's run, and all that the window reads from or asks of
// the player.
#include "run/playback_session.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "audio/wave_player.h"

namespace tonalyx {

// Everything the play thread touches; shared by the session and the thread.
struct PlaybackSession::Run {
    std::unique_ptr<RunOptions> options;
    std::unique_ptr<WavePlayer> player;
    std::atomic<bool> running{false};

    ~Run() {
        // The player refers to the options, so it goes first.
        player.reset();
        options.reset();
    }
};

PlaybackSession::PlaybackSession(std::unique_ptr<RunOptions> options, std::string runTitle)
    : run(std::make_shared<Run>()), title(std::move(runTitle)) {
    run->options = std::move(options);
    if (run->options)
        run->player = std::make_unique<WavePlayer>(run->options.get());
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

bool PlaybackSession::running() const {
    return run->running;
}

void PlaybackSession::togglePause() {
    if (run->player)
        run->player->togglePause();
}

bool PlaybackSession::isPaused() const {
    return run->player && run->player->isPaused();
}

void PlaybackSession::requestStop() {
    if (run->player && run->running)
        run->player->stopRequested = true;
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
    WavePlayer& player = *run->player;
    std::deque<DetectionResult> published;
    {
        std::lock_guard lock(player.displayMutex);
        if (player.displayQueue.empty())
            return taken;
        // The run sets its format before it publishes anything, so a copy taken under
        // this lock once results are there never races that write.
        publishedFormat = player.waveFormat;
        published.swap(player.displayQueue);
    }
    taken.reserve(published.size());
    for (const DetectionResult& result : published)
        taken.push_back(std::make_unique<DetectionResult>(result));
    return taken;
}

PlaybackSession::Snapshot PlaybackSession::snapshot() const {
    return Snapshot{publishedFormat, title, isPaused()};
}

std::string PlaybackSession::errorText() const {
    return run->options ? run->options->errorText : std::string();
}

} // namespace tonalyx
