// aubio's tempo tracker over a recording.
#include "bench/aubio_beat_track.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "run/recording_beats.h"

namespace tonalyx {

// Streams the recording into aubio in hops of 512 mono samples. The first callback builds the
// tracker, since that needs the sample rate, so it has to run before any samples arrive; the
// second regroups chunks of any length into full hops. A last hop that stays partly filled is not
// analysed.
std::vector<double> aubioBeats(const std::filesystem::path& wave) {
    constexpr uint_t frame = 1024;
    constexpr uint_t hop = 512;
    std::vector<double> beats;
    // Starts out null; unique_ptr skips its deleter on null, so leaving before the rate is known
    // frees nothing.
    std::unique_ptr<aubio_tempo_t, decltype(&del_aubio_tempo)> tracker(nullptr, del_aubio_tempo);
    const std::unique_ptr<fvec_t, decltype(&del_fvec)> input(new_fvec(hop), del_fvec);
    const std::unique_ptr<fvec_t, decltype(&del_fvec)> output(new_fvec(1), del_fvec);
    fvec_t* in = input.get();
    fvec_t* out = output.get();
    uint_t filled = 0;
    readMonoSamples(
        wave,
        [&](double rate) {
            tracker.reset(new_aubio_tempo("default", frame, hop, static_cast<uint_t>(rate)));
        },
        [&](const float* samples, size_t count) {
            while (count > 0) {
                // With 500 samples waiting and 100 arriving, this takes 12, runs the hop, then
                // carries the other 88 into the next one.
                const uint_t take = std::min<uint_t>(static_cast<uint_t>(count), hop - filled);
                std::copy(samples, samples + take, in->data + filled);
                filled += take;
                samples += take;
                count -= take;
                if (filled == hop) {
                    aubio_tempo_do(tracker.get(), in, out);
                    if (out->data[0] != 0)
                        beats.push_back(aubio_tempo_get_last_s(tracker.get()));
                    filled = 0;
                }
            }
        });
    return beats;
}

} // namespace tonalyx
