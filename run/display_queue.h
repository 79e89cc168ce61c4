// The results waiting for the detection window: a sink that keeps copies of the last
// few analysed blocks until the window's thread takes them, dropping the oldest when
// the window falls behind. The run's shape (format, block length, hop) is kept with them,
// under the same lock.
// A seek restarts it: what waits is dropped, and later results carry the seek's number,
// so that the window can tell them from ones taken before it knew of the seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "core/wave_format.h"
#include "engine/detection_result.h"
#include "run/result_sink.h"

namespace tonalyx {

class DisplayQueue final : public ResultSink {
public:
    // Results the window has not taken yet; older ones are dropped beyond this.
    static constexpr size_t limit = 10;

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // Hands every waiting result over, oldest first, in place of what results held (no
    // copy is made under the lock); true when there were any, with the run's format.
    bool take(std::deque<DetectionResult>& results, WaveFormat& format);
    // As take, with the run's whole shape and the number of the seek the results come
    // after (0: none).
    bool take(std::deque<DetectionResult>& results, RunShape& shape, uint32_t& seek);
    // Drops what waits; the results that follow come after the seek numbered seek.
    void restart(uint32_t seek);
    size_t size();

private:
    std::mutex lock;
    std::deque<DetectionResult> waiting; // guarded by lock
    RunShape runShape;                   // guarded by lock; its parameters are not kept
    uint32_t seekNumber = 0;             // guarded by lock
};

} // namespace tonalyx
