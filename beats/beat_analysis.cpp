// Beats and bars of a recording.
#include "beats/beat_analysis.h"

#include <algorithm>
#include <cmath>

#include "beats/downbeat_finder.h"
#include "beats/onset_curve.h"
#include "beats/tempo_tracker.h"

namespace tonalyx {

namespace {

// Where a beat the tracker places at curve value k is heard, in hops after k * hop: the
// complex-domain function peaks once an attack is well inside its frame, about 0.7 hops
// (8 ms) after the attack itself, as measured on click tracks at 22.05, 44.1 and 48 kHz
// (tests/beats); the beats are moved back by as much.
constexpr double onsetLagHops = -0.7;

} // namespace

int32_t BeatAnalysis::hopFor(double sampleRate) {
    const double target = sampleRate * 0.01161;
    int32_t hop = 16;
    while (hop * 2 <= 8192 && std::abs(std::log2(hop * 2.0 / target)) < std::abs(std::log2(hop / target)))
        hop *= 2;
    return hop;
}

BeatAnalysis::BeatAnalysis(double sampleRate, BeatOptions options)
    : rate(sampleRate), settings(options), hop(hopFor(sampleRate)), onsets(std::make_unique<OnsetCurve>(hop)),
      downbeats(std::make_unique<DownbeatFinder>(sampleRate, hop)), block(static_cast<size_t>(hop), 0.0f) {}

BeatAnalysis::~BeatAnalysis() = default;

void BeatAnalysis::push(const float* samples, size_t count) {
    onsets->push(samples, count);
    for (size_t i = count; i > 0; --i) {
        if (samples[i - 1] != 0.0f) {
            soundEnd = pushed + i;
            break;
        }
    }
    pushed += count;
    while (count > 0) {
        const size_t take = std::min(count, block.size() - filled);
        std::copy(samples, samples + take, block.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += take;
        samples += take;
        count -= take;
        if (filled == block.size()) {
            downbeats->push(block.data());
            filled = 0;
        }
    }
}

BeatTrack BeatAnalysis::finish() {
    // One hop of silence more, so that every frame that holds a sample of sound is
    // analysed; the curve then ends with the last of them (value k's frame reaches back to
    // sample (k - 1) * hop).
    const std::vector<float> silence(static_cast<size_t>(hop), 0.0f);
    const size_t sound = soundEnd;
    push(silence.data(), silence.size());
    onsets->finish();
    if (filled > 0) {
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), 0.0f);
        downbeats->push(block.data());
        filled = 0;
    }
    const size_t frames =
        sound == 0 ? 0 : (sound + static_cast<size_t>(hop) - 1) / static_cast<size_t>(hop) + 1;
    std::vector<double> curve = onsets->values();
    curve.resize(std::min(curve.size(), frames));
    const std::vector<double> beats = TempoTracker(rate, hop).beatsOf(curve);
    const std::vector<int> places = downbeats->beatsInBar(beats, settings.beatsPerBar);
    BeatTrack track;
    track.reserve(beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
        track.push_back({std::max(0.0, (beats[i] + onsetLagHops) * hop / rate), places[i]});
    return track;
}

} // namespace tonalyx
