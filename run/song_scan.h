// The scan of a whole song that a play run starts beside itself: the same file, options
// and detection state as the play run, analysed as fast as it goes on a thread of its
// own, into the song's chord segments and its .lab text (the command line's --lab).
// The play run does not wait for it. start may come from the play thread; everything
// else is called from the owner's thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/beat.h"
#include "engine/musical_key.h"
#include "engine/session_state.h"
#include "run/chord_segment.h"
#include "run/run_options.h"

namespace tonalyx {

struct SongScanResult {
    SongChords chords;
    std::string lab;         // the .lab lines
    std::string errorText;   // empty on success
    MusicalKey recordingKey; // the improved mode's key of the whole song; none in the default mode
    BeatTrack beats;         // the song's beats: empty in the first result, which the one with beats follows
};

class SongScan {
public:
    // Copies what the scan needs: the play run's options (made a scan without a trace,
    // a score or chord marks) and the session's detection state as it is now.
    SongScan(const RunOptions& playOptions, const SessionState& session);
    // Cancels a scan that still runs and waits for its thread.
    ~SongScan();
    SongScan(const SongScan&) = delete;
    SongScan& operator=(const SongScan&) = delete;

    // Starts the scan's thread; from any thread, once (later calls do nothing).
    void start();
    // Null until the scan ended; then its result (with errorText on failure), replaced by
    // the same with the song's beats once they are found.
    std::shared_ptr<const SongScanResult> result() const;

private:
    struct Shared {
        RunOptions options;
        SessionState session;
        std::atomic<bool> cancel{false};
        mutable std::mutex lock;
        std::shared_ptr<const SongScanResult> result; // guarded by lock
    };
    static void scan(Shared& shared);

    std::shared_ptr<Shared> shared;
    std::mutex threadLock; // start and the destructor's join may come from two threads
    bool started = false;
    std::thread thread;
};

} // namespace tonalyx
