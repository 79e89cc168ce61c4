// Writing the chord stretches of a run as .lab lines.
#include "run/lab_writer.h"

#include <algorithm>
#include <utility>

#include "audio/wave_file.h"
#include "engine/detection_result.h"

namespace tonalyx {

// When synced, the stretches get no stream: they are still kept in memory, but only finish writes
// lines.
LabWriter::LabWriter(FILE* stream, std::filesystem::path wavePath, bool beatSynced)
    : out(stream), wave(std::move(wavePath)), stretches(beatSynced ? nullptr : stream, ' '),
      beatSynced(beatSynced) {}

void LabWriter::runStarted(const RunShape& shape) {
    sampleRate = shape.sampleRate();
    stretches.start(sampleRate);
    labels.restart();
    blockLength = shape.blockLength;
}

void LabWriter::blockAnalysed(const DetectionResult& result) {
    const int64_t start = static_cast<int64_t>(result.position.u.sample);
    // The end of this block may lie past the audio; finish cuts it back.
    analysedEnd = start + blockLength;
    stretches.add(start, labels.labelOf(result));
}

bool LabWriter::finish() {
    int64_t end = analysedEnd;
    // A synced writer needs the end even with no stretch open, because its beat spans run up to
    // it.
    if (stretches.isOpen() || beatSynced) {
        const int64_t frames = waveFrameCount(wave);
        // Blocks ending at 40960 in a file of 40000 frames end at 40000; a negative frame count
        // leaves the blocks' end.
        end = frames < 0 ? analysedEnd : std::min(frames, analysedEnd);
    }
    // Closing comes before beatSpans, since written() lacks the stretch still open.
    if (stretches.isOpen())
        stretches.close(end);
    if (beatSynced && sampleRate > 0) {
        spans = beatSpans(stretches.written(), beats, sampleRate, end);
        for (const BeatSpan& span : spans)
            if (out != nullptr)
                std::fprintf(out, "%.6f %.6f %s\n", static_cast<double>(span.start) / sampleRate,
                             static_cast<double>(span.end) / sampleRate, span.label.c_str());
    }
    return out == nullptr || (std::fflush(out) == 0 && std::ferror(out) == 0);
}

} // namespace tonalyx
