// The stretches of a .lab file: one line per run of results with the same label, from the
// first result's sample (the first stretch from the start of the audio) to the next label's,
// times in seconds with six decimals. The chord and the key .lab writers differ only in
// their labels, the field separator and where their last stretch ends. The stretches
// written are kept, with the results each one holds, for reports that carry them too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tonalyx {

struct LabelStretch {
    int64_t start = 0; // first sample frame
    int64_t end = 0;   // one past the last
    std::string label;
    int32_t firstResult = 0; // index of its first result among all results added
    int32_t resultCount = 0;
};

class LabelStretches {
public:
    // The stream is not owned; separator stands between the fields (" " or "\t").
    LabelStretches(FILE* stream, char separator) : out(stream), between(separator) {}

    // Before a run: no stretch open, times at this rate.
    void start(int32_t sampleRate);
    // A result's label at its sample: a new label ends the stretch before it there.
    void add(int64_t sample, const std::string& label);
    // Ends the open stretch, if any, at the sample.
    void close(int64_t endSample);

    bool isOpen() const { return open; }
    // The stretches written so far (a stream or not), in order.
    const std::vector<LabelStretch>& written() const { return kept; }

private:
    // endResult: one past the stretch's last result.
    void write(int64_t endSample, int32_t endResult);

    FILE* out;
    char between;
    int32_t rate = 0;
    bool open = false;
    int64_t stretchStart = 0;
    std::string stretchLabel;
    int32_t results = 0;       // added since start()
    int32_t stretchResult = 0; // index of the open stretch's first result
    std::vector<LabelStretch> kept;
};

} // namespace tonalyx
