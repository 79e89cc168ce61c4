// Pause and stop requests of a run.
#include "run/run_control.h"

namespace tonalyx {

void RunControl::togglePause() {
    std::lock_guard<std::mutex> lock(pauseLock);
    paused = !paused;
}

bool RunControl::isPaused() {
    std::lock_guard<std::mutex> lock(pauseLock);
    return paused;
}

void RunControl::clearPause() {
    std::lock_guard<std::mutex> lock(pauseLock);
    paused = false;
}

} // namespace tonalyx
