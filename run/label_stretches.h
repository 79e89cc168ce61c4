// The stretches of a .lab file: one line per run of results with the same label, from the
// first result's sample (the first stretch from the start of the audio) to the next label's,
// times in seconds with six decimals. The chord and the key .lab writers differ only in
// their labels, the field separator and where their last stretch ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tonalyx {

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

private:
    void write(int64_t endSample);

    FILE* out;
    char between;
    int32_t rate = 0;
    bool open = false;
    int64_t stretchStart = 0;
    std::string stretchLabel;
};

} // namespace tonalyx
