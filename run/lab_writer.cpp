// Writing the chord stretches of a run as .lab lines.
#include "run/lab_writer.h"

#include <algorithm>
#include <utility>

#include "audio/wave_file.h"
#include "engine/detection_result.h"

namespace tonalyx {

LabWriter::LabWriter(FILE* stream, std::filesystem::path wavePath)
    : out(stream), wave(std::move(wavePath)), stretches(stream, ' ') {}

void LabWriter::runStarted(const RunShape& shape) {
    sampleRate = shape.sampleRate();
    stretches.start(sampleRate);
    labels.restart();
    blockLength = shape.blockLength;
}

void LabWriter::blockAnalysed(const DetectionResult& result) {
    const int64_t start = static_cast<int64_t>(result.position.u.sample);
    analysedEnd = start + blockLength;
    stretches.add(start, labels.labelOf(result));
}

bool LabWriter::finish() {
    if (stretches.isOpen()) {
        const int64_t frames = waveFrameCount(wave);
        stretches.close(frames < 0 ? analysedEnd : std::min(frames, analysedEnd));
    }
    return out == nullptr || (std::fflush(out) == 0 && std::ferror(out) == 0);
}

} // namespace tonalyx
