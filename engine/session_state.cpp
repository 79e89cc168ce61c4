// The settings a load leaves for the rest of the session: the current values, the
// preset tuning, automatic tuning, the karaoke fold and the requested block length.
#include "engine/session_state.h"

#include <cmath>

namespace tonalyx {

void SessionState::applyParameterMap(const ParameterMap& map, int32_t sampleRate) {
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

    const double centTuning = parameters[Param::detector_CentTuning];
    presetTuning = centTuning / 100;
    if (centTuning != 0 || std::isnan(centTuning))
        autoTuning = false;

    karaokeFold = parameters[Param::detector_KaraokeMode] > 0;

    // Only a length the load found changes the setting. Lengths whose power of two would
    // not fit a 32-bit int keep the previous setting, like lengths of 1024 or less.
    const bool lengthFound =
        map.count(parameterDefinitions[static_cast<size_t>(Param::detector_SamplesPerBuffer)].name) != 0;
    const double samples = parameters[Param::detector_SamplesPerBuffer];
    if (lengthFound && samples > 1024 && samples < 1073741824.0) {
        const auto whole = static_cast<int32_t>(samples);
        int32_t power = 1;
        while (power <= whole / 2)
            power *= 2;
        blockSizeSetting = power;
    }
}

} // namespace tonalyx
