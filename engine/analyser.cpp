// The format check every analyser shares, and the choice between the two analysers.
#include "engine/analyser.h"

#include "core/errors.h"
#include "engine/detector.h"
#include "engine/improved/improved_analyser.h"
#include "engine/session_state.h"

namespace tonalyx {

void checkAnalysableFormat(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    if (bitsPerSample != 16 && bitsPerSample != 24)
        throw TextException("Detector: invalid bits per sample");
    // A format without channels or without a rate gives no signal and no bin spacing.
    if (channels < 1)
        throw TextException("Detector: invalid channel count");
    if (sampleRate < 1)
        throw TextException("Detector: invalid sample rate");
}

std::unique_ptr<Analyser> chooseAnalyser(SessionState& session, const AnalyserChoice& choice) {
    if (choice.improvedAsked || session.improved.enabled()) {
        // The values in force say that the mode runs, whichever of the run's request or the
        // parameters turned it on: the trace, the reports and the hash show it so.
        session.improved.set(ImprovedParam::detector_ImprovedMode, 1);
        return std::make_unique<ImprovedAnalyser>(session);
    }
    return std::make_unique<Detector>(session, choice.useKey);
}

} // namespace tonalyx
