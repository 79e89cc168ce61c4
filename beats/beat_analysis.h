// The beat stage: the beats and bars of a recording from its mono samples. The samples go
// to the onset curve and, decimated, to the downbeat finder as they come; after the last
// one the tempo tracker places the beats on the whole curve and the downbeat finder numbers
// them in their bars. It runs beside the chord analysis, never inside the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/beat.h"

namespace tonalyx {

class DownbeatFinder;
class OnsetCurve;

struct BeatOptions {
    int beatsPerBar = 0; // 0: three or four, as the recording's spectra say
};

class BeatAnalysis {
public:
    explicit BeatAnalysis(double sampleRate, BeatOptions options = {});
    ~BeatAnalysis();
    BeatAnalysis(const BeatAnalysis&) = delete;
    BeatAnalysis& operator=(const BeatAnalysis&) = delete;

    // The next samples (one channel, -1..1), any count.
    void push(const float* samples, size_t count);

    // After the last samples: the beats in time order, each with its place in its bar.
    // None for a recording shorter than the tracker's window (about six seconds). Digital
    // silence at the end (samples of exactly 0) is not analysed, so a host's padding of the
    // last block changes nothing.
    BeatTrack finish();

    // The samples between two values of the onset curve at a sample rate: a power of two
    // near 11.6 ms (512 at 44.1 and 48 kHz).
    static int32_t hopFor(double sampleRate);

private:
    double rate;
    BeatOptions settings;
    int32_t hop;
    std::unique_ptr<OnsetCurve> onsets;
    std::unique_ptr<DownbeatFinder> downbeats;
    std::vector<float> block; // the hop the downbeat finder takes next
    size_t filled = 0;
    size_t pushed = 0;   // samples so far
    size_t soundEnd = 0; // one past the last sample that is not 0
};

} // namespace tonalyx
