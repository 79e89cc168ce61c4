// A live analysis fed from Python: samples pushed in any amounts are cut into the
// analyser's blocks and analysed as a play run reads them (one block after the other from
// frame 0, the improved mode deciding with its fixed lag), and the results ready so far
// are handed back after each push. finish() pads the last block with silence, as a scan's
// last read is padded, and decides what is left. The parameters are loaded as the
// whole-file call loads them: a parameter file of the named values, or the built-in ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/analyser.h"
#include "engine/detection_result.h"
#include "engine/parameter_loader.h"
#include "engine/session_state.h"
#include "python/result_collector.h"
#include "python/work_folder.h"
#include "run/run_shape.h"

namespace tonalyx {

class StreamAnalysis {
public:
    // Raises TextException with the program's text for a format no analyser takes or a
    // parameter value the load refuses.
    StreamAnalysis(int32_t sampleRate, int32_t channels, int32_t bitsPerSample, bool improved,
                   const ParameterMap& parameters);

    // Interleaved PCM of whole frames in the stream's format; the results it completed.
    ResultColumns push(const std::vector<uint8_t>& pcm);
    // The last, padded block and what the analyser decides at the end; the stream is
    // finished afterwards (a push raises TextException).
    ResultColumns finish();

    const ReportProvenance& provenance() const { return collector.provenance(); }
    int32_t blockLength() const { return analyser->blockLength(); }
    int32_t hop() const { return analyser->hop(); }
    int64_t framesPushed() const { return frames; }

private:
    void analysePending();
    void deliver();

    WorkFolder work;
    SessionState session;
    std::unique_ptr<ParameterLoader> loader;
    std::unique_ptr<Analyser> analyser;
    RunShape shape;
    ResultCollector collector;
    DetectionResult result;
    std::vector<uint8_t> pending; // bytes not yet a whole block
    int32_t blockBytes = 0;
    int32_t frameBytes = 0;
    int64_t nextBlockFrame = 0;
    int64_t frames = 0;
    bool finished = false;
};

} // namespace tonalyx
