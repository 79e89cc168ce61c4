// Keeping the detected chords in memory and scoring them against a reference.
#include "run/recall_sink.h"

#include <cstdlib>

#include "core/errors.h"
#include "engine/reference/lab_annotations.h"

namespace tonalyx {

// The members are initialised in the order the class declares them, so buffer and size are already
// null and zero when open_memstream takes their addresses, and the stream exists before writer
// receives it. A stream that could not be opened is reported only in evaluate.
RecallSink::RecallSink(const std::filesystem::path& wavePath)
    : memory(open_memstream(&buffer, &size)), writer(memory, wavePath) {}

// The stream is closed before the free because closing still writes to buffer, which the stream
// allocates but leaves to its user to release.
RecallSink::~RecallSink() {
    if (memory != nullptr)
        std::fclose(memory);
    std::free(buffer);
}

void RecallSink::runStarted(const RunShape& shape) {
    writer.runStarted(shape);
}

void RecallSink::blockAnalysed(const DetectionResult& result) {
    writer.blockAnalysed(result);
}

// The reference is read first, so an unreadable one is reported before the writer is finished.
ChordRecall RecallSink::evaluate(const std::string& referencePath, bool strict,
                                 std::vector<std::string>& warnings) {
    std::vector<LabSegment> reference;
    if (!readLabSegments(referencePath, reference))
        throw TextException("unable to read the --eval reference (" + referencePath + ": cannot be opened)");
    if (memory == nullptr || !writer.finish())
        throw TextException("unable to keep the detected chords for --eval (out of memory)");
    // Only a flush or close brings buffer and size up to date; the stream may have moved the
    // memory as it grew.
    std::fflush(memory);
    std::vector<LabSegment> estimate;
    // With no text there is nothing to open, and the empty estimate goes into the comparison.
    if (size > 0) {
        // This reads the same memory in place, so buffer must stay allocated until lines is
        // closed.
        FILE* lines = fmemopen(buffer, size, "r");
        if (lines == nullptr)
            throw TextException("unable to read the detected chords back for --eval");
        readLabStream(lines, "the detected chords", estimate);
        std::fclose(lines);
    }
    return chordRecall(reference, estimate, referencePath, strict, warnings);
}

// The recalls are fractions: 0.8123 is printed as 81.23%.
std::string recallText(const ChordRecall& recall) {
    char text[160];
    std::snprintf(text, sizeof text, "root %.2f%%, majmin %.2f%% (%.1f s and %.1f s weighed)",
                  recall.root() * 100.0, recall.majmin() * 100.0, recall.rootWeighed, recall.majminWeighed);
    return text;
}

std::string recallLevelsText(const ChordRecall& recall) {
    std::string text;
    char figure[80];
    for (ChordLevel level :
         {ChordLevel::Thirds, ChordLevel::Triads, ChordLevel::Tetrads, ChordLevel::MajminInv,
          ChordLevel::Sevenths, ChordLevel::SeventhsInv, ChordLevel::Mirex}) {
        // An empty text marks the first level, which gets no comma before it.
        std::snprintf(figure, sizeof figure, "%s%s %.2f%%", text.empty() ? "" : ", ", chordLevelName(level),
                      recall.level(level) * 100.0);
        text += figure;
    }
    std::snprintf(figure, sizeof figure, "; segmentation %.2f%% (over %.2f%%, under %.2f%%)",
                  recall.seg() * 100.0, recall.overseg() * 100.0, recall.underseg() * 100.0);
    return text + figure;
}

} // namespace tonalyx
