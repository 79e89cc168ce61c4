// A sink for tests that watch a run from outside: it keeps the position of every
// analysed block, readable from another thread while the run goes on.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/detection_result.h"
#include "run/result_sink.h"

namespace runtest {

class RecordingSink final : public tonalyx::ResultSink {
public:
    void blockAnalysed(const tonalyx::DetectionResult& result) override {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(result.position.u.sample);
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
    std::vector<uint32_t> positions() {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

private:
    std::mutex lock;
    std::vector<uint32_t> seen;
};

} // namespace runtest
