// The stretch module: Rubber Band's real-time stretcher behind audio/time_stretcher.h.
// The R3 ("finer") engine: its pitch stays true to well under a cent on steady tones,
// where the R2 engine wanders by ten cents or more, at about twice R2's cost.
#include <rubberband/RubberBandStretcher.h>

#include "audio/time_stretcher.h"

namespace tonalyx {

namespace {

using RubberBand::RubberBandStretcher;

class RubberBandStretch final : public TimeStretcher {
public:
    RubberBandStretch(uint32_t sampleRate, uint32_t channels)
        : stretcher(sampleRate, channels,
                    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                        RubberBandStretcher::OptionChannelsTogether |
                        RubberBandStretcher::OptionThreadingNever) {
        stretcher.setMaxProcessSize(maxProcessFrames);
    }

    void setRatios(double speed, double pitch) override {
        if (stretcher.getTimeRatio() != 1.0 / speed)
            stretcher.setTimeRatio(1.0 / speed);
        if (stretcher.getPitchScale() != pitch)
            stretcher.setPitchScale(pitch);
    }
    void reset() override { stretcher.reset(); }
    size_t startPad() const override { return stretcher.getPreferredStartPad(); }
    size_t startDelay() const override { return stretcher.getStartDelay(); }
    size_t framesRequired() const override {
        const size_t wanted = stretcher.getSamplesRequired();
        return wanted < maxProcessFrames ? wanted : maxProcessFrames;
    }
    void process(const float* const* input, size_t frames, bool final) override {
        stretcher.process(input, frames, final);
    }
    int64_t available() const override { return stretcher.available(); }
    size_t retrieve(float* const* output, size_t frames) override {
        return stretcher.retrieve(output, frames);
    }

private:
    RubberBandStretcher stretcher;
};

} // namespace

} // namespace tonalyx

// The module's entry, looked up by name (audio/time_stretcher.h).
extern "C" __attribute__((visibility("default"))) tonalyx::TimeStretcher*
tonalyxMakeTimeStretcher(uint32_t sampleRate, uint32_t channels) {
    if (sampleRate == 0 || channels < 1 || channels > 2)
        return nullptr;
    try {
        return new tonalyx::RubberBandStretch(sampleRate, channels);
    } catch (...) {
        return nullptr;
    }
}
