// Which beats begin a bar: qm-dsp's DownBeat, which compares the spectra of the decimated
// audio just before and after each beat; the bar's first beat is the phase at which the
// spectrum changes most. The metre (three or four beats to the bar) is chosen by the same
// spectral differences: the one whose strongest phase stands out most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DownBeat;

namespace tonalyx {

class DownbeatFinder {
public:
    // hopFrames: the length of every block push() takes (a multiple of the decimation,
    // which decimationFor gives).
    DownbeatFinder(double sampleRate, int32_t hopFrames);
    ~DownbeatFinder();
    DownbeatFinder(const DownbeatFinder&) = delete;
    DownbeatFinder& operator=(const DownbeatFinder&) = delete;

    // One hop of mono samples, -1..1.
    void push(const float* hopSamples);

    // The beat in bar (1 the bar's first) of every beat, beats in hops of the curve as the
    // tempo tracker gives them. beatsPerBar 0 chooses three or four.
    std::vector<int> beatsInBar(const std::vector<double>& beats, int beatsPerBar);

    // The power of two the audio is decimated by: the largest (at most 16 and at most the
    // hop) that keeps at least 2500 samples a second.
    static int32_t decimationFor(double sampleRate, int32_t hopFrames);

private:
    std::unique_ptr<DownBeat> finder;
};

} // namespace tonalyx
