// Merging equal labels into stretches and writing their .lab lines.
#include "run/label_stretches.h"

namespace tonalyx {

void LabelStretches::start(int32_t sampleRate) {
    rate = sampleRate;
    open = false;
    results = 0;
    kept.clear();
}

void LabelStretches::add(int64_t sample, const std::string& label) {
    ++results;
    if (open && label == stretchLabel)
        return;
    if (open)
        write(sample, results - 1);
    // The first stretch covers the file from its start, also where results are placed
    // later than a block's start.
    stretchStart = open ? sample : 0;
    open = true;
    stretchLabel = label;
    stretchResult = results - 1;
}

void LabelStretches::close(int64_t endSample) {
    if (open)
        write(endSample, results);
    open = false;
}

void LabelStretches::write(int64_t endSample, int32_t endResult) {
    if (rate <= 0 || endSample <= stretchStart)
        return;
    kept.push_back(
        LabelStretch{stretchStart, endSample, stretchLabel, stretchResult, endResult - stretchResult});
    if (out == nullptr)
        return;
    std::fprintf(out, "%.6f%c%.6f%c%s\n", static_cast<double>(stretchStart) / rate, between,
                 static_cast<double>(endSample) / rate, between, stretchLabel.c_str());
}

} // namespace tonalyx
