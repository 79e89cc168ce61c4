// The stretch module, loaded at the first stretcher made.
#include "audio/time_stretcher.h"

#include "core/program_module.h"

namespace tonalyx {

std::unique_ptr<TimeStretcher> makeTimeStretcher(uint32_t sampleRate, uint32_t channels,
                                                 std::string& problem) {
    using Entry = TimeStretcher* (*)(uint32_t, uint32_t);
    // Static like entry: the lookup runs once, in the first call, so a failure is never retried
    // and its reason must last for later calls.
    static std::string loadProblem;
    static const Entry entry =
        reinterpret_cast<Entry>(programModuleEntry(stretchModuleFile, stretchModuleEntry, loadProblem));
    if (entry == nullptr) {
        problem = "the stretch module cannot be loaded: " + loadProblem;
        return nullptr;
    }
    // The module's entry gives null for a zero rate, for 0 or 3 channels, or when construction
    // throws; problem is left untouched on success.
    std::unique_ptr<TimeStretcher> stretcher(entry(sampleRate, channels));
    if (!stretcher)
        problem = "the stretcher cannot be made for " + std::to_string(channels) + " channels at " +
                  std::to_string(sampleRate) + " Hz";
    return stretcher;
}

} // namespace tonalyx
