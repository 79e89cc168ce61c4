// Writing the chord stretches of a run as .lab lines.
#include "run/lab_writer.h"

#include <algorithm>
#include <utility>

#include "audio/wave_file.h"
#include "engine/detection_result.h"
#include "run/harte_label.h"

namespace tonalyx {

LabWriter::LabWriter(FILE* stream, std::filesystem::path wavePath) : out(stream), wave(std::move(wavePath)) {}

void LabWriter::runStarted(const RunShape& shape) {
    rate = shape.sampleRate();
    blockLength = shape.blockLength;
    open = false;
}

void LabWriter::blockAnalysed(const DetectionResult& result) {
    const int64_t start = static_cast<int64_t>(result.position.u.sample);
    analysedEnd = start + blockLength;
    const std::string label = harteLabel(result.detectedChord());
    if (open && label == segmentLabel)
        return;
    if (open)
        writeSegment(start);
    // The first stretch covers the file from its start, also where results are placed
    // later than a block's start.
    segmentStart = open ? start : 0;
    open = true;
    segmentLabel = label;
}

void LabWriter::writeSegment(int64_t endSample) {
    if (out == nullptr || rate <= 0 || endSample <= segmentStart)
        return;
    std::fprintf(out, "%.6f %.6f %s\n", static_cast<double>(segmentStart) / rate,
                 static_cast<double>(endSample) / rate, segmentLabel.c_str());
}

bool LabWriter::finish() {
    if (open) {
        const int64_t frames = waveFrameCount(wave);
        writeSegment(frames < 0 ? analysedEnd : std::min(frames, analysedEnd));
        open = false;
    }
    return out == nullptr || (std::fflush(out) == 0 && std::ferror(out) == 0);
}

} // namespace tonalyx
