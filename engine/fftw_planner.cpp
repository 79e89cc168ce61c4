// The one lock of FFTW's planner.
#include "engine/fftw_planner.h"

namespace tonalyx {

std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace tonalyx
