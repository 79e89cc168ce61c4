// One play run as a window drives it: the run's options and player, and the play
// thread that performs the run. The owner starts it, toggles pause, takes the
// published results, asks it to stop and waits a bounded time for the thread. The
// thread holds its own reference to the run, so a thread that outlives the stop wait
// never touches freed memory; it is then let go and destroys the run itself.
// Beside the play run, once its sound has started, it scans the whole song
// (run/song_scan) for its chord segments,
// and it passes seeks and loops to the player and tells where the sound is.
// Every member is called from the owner's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/wave_format.h"
#include "engine/detection_result.h"
#include "run/run_options.h"
#include "run/run_shape.h"
#include "run/song_scan.h"

namespace tonalyx {

struct SessionState;

class PlaybackSession {
public:
    // What a paint needs to know of the run besides the result.
    struct Snapshot {
        WaveFormat format{}; // the run's format; zero until takeResults has taken a result
        std::string title;
        bool paused = false;
    };

    // The stop wait: steps of stopWaitStep ms, given up after more than stopWaitLimit ms.
    static constexpr int32_t stopWaitLimit = 10000;
    static constexpr int32_t stopWaitStep = 500;

    // Takes ownership of the options (without options there is no player, and the
    // thread ends at once). The session state is what runs of this desktop session share
    // (null: a state of the run's own); the run holds it as long as its thread lives.
    // The run starts with start().
    PlaybackSession(std::unique_ptr<RunOptions> options, std::shared_ptr<SessionState> state,
                    std::string title);
    // Stops a run that still runs (with the bounded wait), then joins the thread when
    // it ended or lets it go when the wait gave up.
    ~PlaybackSession();

    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Starts the play thread. threadEnded, when given, is the thread's last act, after
    // it let go of the run; it may run after the session is gone, so it must touch
    // nothing the owner holds.
    void start(std::function<void()> threadEnded = {});

    bool hasPlayer() const;
    bool running() const;
    // A live run's (an input device instead of a file).
    bool live() const;

    void togglePause();
    bool isPaused() const;

    // Asks a running run to stop after its current block.
    void requestStop();
    // Waits for the thread in stopWaitStep steps; true when it ended, false when the
    // wait gave up (the thread is then let go, not waited for again).
    bool waitForEnd();

    // Moves every result published since the last call out of the run, oldest first.
    // The run keeps at most the newest few; older ones it dropped are lost.
    std::vector<std::unique_ptr<DetectionResult>> takeResults();

    Snapshot snapshot() const;

    // Plays on from this sample frame of the file; the results taken after it come
    // from there (the detector's history restarted at it).
    void seek(int64_t sample);
    // Plays [start, end) over and over until cleared (end <= start).
    void setLoop(int64_t start, int64_t end);
    // The sound at speedPercent of the song's speed (50..150) and semitones higher
    // (-12..12), from the next buffer on; the results and the heard frame stay the song's.
    void setStretch(int32_t speedPercent, int32_t semitones);
    int32_t speedPercent() const;
    int32_t pitchSemitones() const;
    // The sample frame heard now; -1 before the sound started.
    int64_t soundingFrame() const;
    // Frames from one result to the next (a block in the default mode, a hop in the
    // improved mode); 0 until takeResults has taken a result.
    int64_t hopFrames() const;
    // The mode of the results taken last (the default mode until results were taken).
    AnalysisMode analysisMode() const { return publishedShape.mode; }
    // True from a seek until the run has carried it out.
    bool seekPending() const;
    // The song scan's result: null while it runs (or when there is no play run).
    std::shared_ptr<const SongScanResult> songChords() const;
    // A run of a song scanned before: that scan's result is taken, the song is not
    // scanned again. Before start.
    void reuseSongChords(std::shared_ptr<const SongScanResult> known);

    // The text of the run's failure; empty when it did not fail. Read it only once
    // the thread ended: a running thread may still write it.
    std::string errorText() const;

private:
    struct Run;

    std::shared_ptr<Run> run;
    std::shared_ptr<SongScan> songScan;
    std::shared_ptr<const SongScanResult> knownSong;
    std::thread playThread;
    std::string title;
    RunShape publishedShape; // as the last results taken came with it
    bool stopGivenUp = false;
};

} // namespace tonalyx
