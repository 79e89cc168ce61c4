// The onset strength of a recording, one value per hop: qm-dsp's complex-domain detection
// function over Hann-windowed frames of two hops, fed with mono samples of any count. The
// beat tracker reads its peaks as note onsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DetectionFunction;

namespace tonalyx {

class OnsetCurve {
public:
    // hopFrames: the samples between two values (the frame is twice as long).
    explicit OnsetCurve(int32_t hopFrames);
    ~OnsetCurve();
    OnsetCurve(const OnsetCurve&) = delete;
    OnsetCurve& operator=(const OnsetCurve&) = delete;

    // The next samples of the recording, -1..1.
    void push(const float* samples, size_t count);
    // After the last samples: the frame that holds them is padded with silence and analysed.
    void finish();

    // One value per hop; value k analyses the frame centred on sample k * hop (the first
    // half of the first frame is the silence before the recording).
    const std::vector<double>& values() const { return curve; }
    int32_t hop() const { return hopLength; }

private:
    void analyseFrame();

    int32_t hopLength;
    std::unique_ptr<DetectionFunction> function;
    std::vector<double> frame; // the newest two hops
    size_t filled = 0;         // samples of the frame's second hop filled so far
    std::vector<double> curve;
};

} // namespace tonalyx
