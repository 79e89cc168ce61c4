// Writing the key stretches of a run as .lab lines.
#include "run/key_lab_writer.h"

#include <algorithm>
#include <utility>

#include "audio/wave_file.h"
#include "engine/detection_result.h"
#include "run/block_fields.h"

namespace tonalyx {

KeyLabWriter::KeyLabWriter(FILE* stream, std::filesystem::path wavePath)
    : out(stream), wave(std::move(wavePath)), stretches(stream, '\t') {}

void KeyLabWriter::runStarted(const RunShape& shape) {
    stretches.start(shape.sampleRate());
    hop = shape.hop;
    finished = false;
    analysedEnd = 0;
}

void KeyLabWriter::runFinished(const AnalysisSummary& summary) {
    (void)summary;
    finished = true;
}

void KeyLabWriter::blockAnalysed(const DetectionResult& result) {
    const auto start = static_cast<int64_t>(result.position.u.sample);
    analysedEnd = std::max(analysedEnd, start + hop);
    const std::string name = musicalKeyName(result.localKey);
    stretches.add(start, name.empty() ? "X" : name);
}

bool KeyLabWriter::finish() {
    if (stretches.isOpen()) {
        const int64_t frames = waveFrameCount(wave);
        // The last hops' results lie inside their frames: a whole run ends with the audio.
        stretches.close(frames < 0 ? analysedEnd : finished ? frames : std::min(frames, analysedEnd));
    }
    return out == nullptr || (std::fflush(out) == 0 && std::ferror(out) == 0);
}

} // namespace tonalyx
