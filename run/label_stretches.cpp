// Merging equal labels into stretches and writing their .lab lines.
#include "run/label_stretches.h"

namespace tonalyx {

void LabelStretches::start(int32_t sampleRate) {
    rate = sampleRate;
    open = false;
}

void LabelStretches::add(int64_t sample, const std::string& label) {
    if (open && label == stretchLabel)
        return;
    if (open)
        write(sample);
    // The first stretch covers the file from its start, also where results are placed
    // later than a block's start.
    stretchStart = open ? sample : 0;
    open = true;
    stretchLabel = label;
}

void LabelStretches::close(int64_t endSample) {
    if (open)
        write(endSample);
    open = false;
}

void LabelStretches::write(int64_t endSample) {
    if (out == nullptr || rate <= 0 || endSample <= stretchStart)
        return;
    std::fprintf(out, "%.6f%c%.6f%c%s\n", static_cast<double>(stretchStart) / rate, between,
                 static_cast<double>(endSample) / rate, between, stretchLabel.c_str());
}

} // namespace tonalyx
