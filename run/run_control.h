// The requests that reach a run from outside while it plays: pause (toggled) and stop.
// The window's thread, the terminal's pause key and a signal handler set them; the
// block loops look at them between blocks.
#pragma once

#include <atomic>
#include <mutex>

namespace tonalyx {

class RunControl {
public:
    void togglePause();
    bool isPaused();
    // Clears a pause left over from an earlier loop.
    void clearPause();

    // Safe from a signal handler: a lock-free atomic store.
    void requestStop() { stop.store(true); }
    bool stopRequested() const { return stop.load(); }

private:
    std::atomic<bool> stop{false};
    std::mutex pauseLock;
    bool paused = false; // guarded by pauseLock
};

} // namespace tonalyx
