// The lock around FFTW's planner. The planner keeps process-wide tables and is not
// thread-safe (executing a plan is), so every stage that makes or destroys a plan takes
// this one lock.
#pragma once

#include <mutex>

namespace tonalyx {

std::mutex& fftwPlannerMutex();

} // namespace tonalyx
