// The settings a load leaves for the rest of the session: the current values, the
// preset tuning, automatic tuning, the karaoke fold and the requested block length.
#include "engine/session_state.h"

#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "engine/improved/decimating_front_end.h"

namespace tonalyx {

ImprovedValues improvedValuesOf(const ParameterMap& map) {
    ImprovedValues values;
    for (size_t i = 0; i < improvedParameterDefinitions.size(); ++i) {
        const auto found = map.find(improvedParameterDefinitions[i].name);
        if (found != map.end())
            values.set(static_cast<ImprovedParam>(i), found->second);
    }
    return values;
}

void SessionState::checkParameterMap(const ParameterMap& map, int32_t sampleRate, bool improvedAsked) {
    // A length beyond the largest block is refused: its buffers alone would take gigabytes
    // (and before it stops fitting a 32-bit int).
    const auto length =
        map.find(parameterDefinitions[static_cast<size_t>(Param::detector_SamplesPerBuffer)].name);
    if (length != map.end() && length->second >= 2.0 * maxBlockLength) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Detector: detector_SamplesPerBuffer of %.0f is more than the largest block, %d frames",
                      length->second, maxBlockLength);
        throw TextException(text);
    }
    // Every improved value, in either mode: a value no run can use is never stored.
    const ImprovedValues improved = improvedValuesOf(map);
    improved.check();
    // What fits the frame depends on the rate, so only a run of the mode is held to it.
    if (improvedAsked || improved.enabled())
        DecimatingFrontEnd::checkDesign(sampleRate, improved);
}

void SessionState::applyParameterMap(const ParameterMap& map, int32_t sampleRate) {
    checkParameterMap(map, sampleRate, false);
    for (size_t i = 0; i < parameterDefinitions.size(); ++i) {
        const ParameterDefinition& row = parameterDefinitions[i];
        const auto found = map.find(row.name);
        if (found == map.end())
            continue;
        double v = found->second;
        if (row.scaleByRate && sampleRate != 44100)
            v = v / (sampleRate / 44100.0);
        parameters.set(static_cast<Param>(i), v);
    }

    // The improved mode's values hold for one load only: what it did not name is default.
    improved = improvedValuesOf(map);

    const double centTuning = parameters[Param::detector_CentTuning];
    presetTuning = centTuning / 100;
    if (centTuning != 0 || std::isnan(centTuning))
        autoTuning = false;

    karaokeFold = parameters[Param::detector_KaraokeMode] > 0;

    // Only a length the load found changes the setting; lengths of 1024 or less keep the
    // previous one.
    const bool lengthFound =
        map.count(parameterDefinitions[static_cast<size_t>(Param::detector_SamplesPerBuffer)].name) != 0;
    const double samples = parameters[Param::detector_SamplesPerBuffer];
    if (lengthFound && samples > 1024)
        blockSizeSetting = blockLengthOf(static_cast<int32_t>(samples));
}

int32_t blockLengthOf(int32_t requested) {
    if (requested <= 0)
        requested = builtInBlockSetting;
    int32_t power = 1;
    while (power <= requested / 2)
        power *= 2;
    return power;
}

} // namespace tonalyx
