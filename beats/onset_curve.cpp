// The complex-domain onset curve of a recording.
#include "beats/onset_curve.h"

#include <dsp/onsets/DetectionFunction.h>

#include <algorithm>

namespace tonalyx {

OnsetCurve::OnsetCurve(int32_t hopFrames)
    : hopLength(hopFrames), frame(2 * static_cast<size_t>(hopFrames), 0.0) {
    DFConfig config{};
    config.stepSize = static_cast<unsigned int>(hopFrames);
    config.frameLength = 2 * static_cast<unsigned int>(hopFrames);
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1;
    config.whiteningFloor = -1;
    function = std::make_unique<DetectionFunction>(config);
}

// Defined here because the header only forward-declares DetectionFunction, and unique_ptr needs
// the complete type to delete it.
OnsetCurve::~OnsetCurve() = default;

// With a hop of 512, pushing 700 samples into an empty half completes one frame and leaves filled
// at 188.
void OnsetCurve::push(const float* samples, size_t count) {
    const size_t hop = static_cast<size_t>(hopLength);
    while (count > 0) {
        const size_t take = std::min(count, hop - filled);
        std::copy(samples, samples + take, frame.begin() + static_cast<std::ptrdiff_t>(hop + filled));
        samples += take;
        count -= take;
        filled += take;
        // analyseFrame sets filled back to 0; otherwise take would stay 0 and the loop would never
        // end.
        if (filled == hop)
            analyseFrame();
    }
}

// Adds no value when the samples ended exactly on a hop, or when there were none.
void OnsetCurve::finish() {
    const size_t hop = static_cast<size_t>(hopLength);
    if (filled > 0) {
        // The rest of this half still holds samples of the previous hop, which must not be
        // analysed again.
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(hop + filled), frame.end(), 0.0);
        analyseFrame();
    }
}

void OnsetCurve::analyseFrame() {
    const size_t hop = static_cast<size_t>(hopLength);
    curve.push_back(function->processTimeDomain(frame.data()));
    // The newer hop becomes the older half of the next frame, so successive frames overlap by
    // half.
    std::copy(frame.begin() + static_cast<std::ptrdiff_t>(hop), frame.end(), frame.begin());
    filled = 0;
}

} // namespace tonalyx
