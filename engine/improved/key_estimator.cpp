// The leaky chroma sums, their key correlations, both ways of deciding, and the
// recording's key.
#include "engine/improved/key_estimator.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

// Temperley's major and minor key profiles (from the Kostka-Payne corpus), by semitones
// above the tonic. On the development half they did better than Krumhansl and Kessler's.
constexpr std::array<double, 12> majorProfile = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                 0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr std::array<double, 12> minorProfile = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                 0.105, 0.747, 0.404, 0.067, 0.133, 0.330};

// Measured on the development half (tools/key_scores.py, docs/evaluation.md).
constexpr double bassWeight = 0.1;          // of the bass chroma beside the treble chroma, each of unit sum
constexpr double wholePathLeak = 4.0;       // seconds, each way from a hop
constexpr double wholePathChangeCost = 2.0; // seconds of a correlation better by 1
constexpr double atOnceLeak = 1.0;          // seconds, up to the hop
constexpr double atOnceChangeCost = 3.0;    // seconds of a lead of 1
constexpr double sectionSeconds = 8.0;      // of music at the start and the end counting twice

// The values less their mean, and the length of what is left.
double centre(const std::array<double, 12>& values, std::array<double, 12>& out) {
    double mean = 0.0;
    for (double v : values)
        mean += v / 12.0;
    double norm = 0.0;
    for (size_t i = 0; i < 12; ++i) {
        out[i] = values[i] - mean;
        norm += out[i] * out[i];
    }
    return std::sqrt(norm);
}

// A profile centred and of unit length, so that its dot product with a centred chroma of
// unit length is their correlation.
std::array<double, 12> centred(const std::array<double, 12>& profile) {
    std::array<double, 12> out{};
    const double norm = centre(profile, out);
    for (double& v : out)
        v /= norm;
    return out;
}

} // namespace

KeyEstimator::KeyEstimator() : profiles{centred(majorProfile), centred(minorProfile)} {}

MusicalKey KeyEstimator::keyOf(int32_t state) {
    if (state < 0 || state >= keyCount)
        return {};
    return {state % 12, state >= 12};
}

void KeyEstimator::prepare(double hopSeconds, bool whole, int64_t expectedHops) {
    wholePath = whole;
    hop = hopSeconds;
    decay = std::exp(-hopSeconds / (wholePath ? wholePathLeak : atOnceLeak));
    changeCost = atOnceChangeCost;
    decoder.prepare(keyCount, wholePathChangeCost, 0, wholePath ? expectedHops : 0);
    sum.fill(0.0);
    scores.fill(0.0);
    pairs.fill(0);
    current = -1;
    leads.fill(0.0);
    stored.clear();
    if (wholePath)
        stored.reserve(static_cast<size_t>(std::max<int64_t>(expectedHops, 0)));
    total.fill(0.0);
    opening.fill(0.0);
    closing.fill(0.0);
    sectionHops = std::max<int64_t>(1, std::llround(sectionSeconds / hopSeconds));
    closingHops.assign(static_cast<size_t>(sectionHops), std::array<float, 12>{});
    soundingHops = 0;
}

void KeyEstimator::correlate(const std::array<double, 12>& chroma, std::array<double, keyCount>& out) const {
    std::array<double, 12> c{};
    const double norm = centre(chroma, c);
    out.fill(0.0);
    if (!(norm > 1e-15))
        return;
    const double scale = 1.0 / norm;
    // The chroma twice over, so that tonic + i needs no remainder; every tonic's sums still
    // take i = 0, 1, ... 11 in that order, twelve tonics side by side.
    std::array<double, 24> twice{};
    std::copy(c.begin(), c.end(), twice.begin());
    std::copy(c.begin(), c.end(), twice.begin() + 12);
    std::array<double, 12> major{};
    std::array<double, 12> minor{};
    for (size_t i = 0; i < 12; ++i) {
        const double p = profiles.major[i];
        const double q = profiles.minor[i];
        for (size_t tonic = 0; tonic < 12; ++tonic) {
            major[tonic] += twice[tonic + i] * p;
            minor[tonic] += twice[tonic + i] * q;
        }
    }
    for (size_t tonic = 0; tonic < 12; ++tonic) {
        out[tonic] = major[tonic] * scale;
        out[12 + tonic] = minor[tonic] * scale;
    }
}

void KeyEstimator::observe(const Chroma& chroma, bool silent) {
    if (wholePath)
        stored.emplace_back();
    if (silent)
        return; // the sums and the key stay as they were
    double treble = 0.0;
    double bass = 0.0;
    for (size_t i = 0; i < 12; ++i) {
        treble += chroma.treble[i];
        bass += chroma.bass[i];
    }
    // Each hop counts alike, loud or soft.
    std::array<double, 12> share{};
    for (size_t i = 0; i < 12; ++i)
        share[i] = (treble > 0.0 ? chroma.treble[i] / treble : 0.0) +
                   (bass > 0.0 ? bassWeight * chroma.bass[i] / bass : 0.0);
    std::array<float, 12>& slot = closingHops[static_cast<size_t>(soundingHops % sectionHops)];
    for (size_t i = 0; i < 12; ++i) {
        sum[i] = sum[i] * decay + share[i];
        total[i] += share[i];
        if (soundingHops < sectionHops)
            opening[i] += share[i];
        closing[i] += share[i] - slot[i];
        slot[i] = static_cast<float>(share[i]);
    }
    ++soundingHops;
    std::array<double, keyCount> running{};
    correlate(sum, running);
    for (size_t k = 0; k < 12; ++k)
        pairs[k] =
            static_cast<int32_t>(std::lround(1000.0 * std::max(running[k], running[12 + (k + 9) % 12])));
    if (!wholePath) {
        decideAtOnce(running);
        return;
    }
    StoredHop& last = stored.back();
    last.silent = false;
    for (size_t i = 0; i < 12; ++i)
        last.chroma[i] = static_cast<float>(share[i]);
}

void KeyEstimator::decideAtOnce(const std::array<double, keyCount>& correlations) {
    if (current < 0) {
        current = static_cast<int32_t>(std::max_element(correlations.begin(), correlations.end()) -
                                       correlations.begin());
        return;
    }
    const double held = correlations[static_cast<size_t>(current)];
    int32_t best = current;
    for (int32_t k = 0; k < keyCount; ++k) {
        double& lead = leads[static_cast<size_t>(k)];
        lead = std::max(0.0, lead + (correlations[static_cast<size_t>(k)] - held) * hop);
        if (lead > changeCost && lead > leads[static_cast<size_t>(best)])
            best = k;
    }
    if (best != current) {
        current = best;
        leads.fill(0.0);
    }
}

void KeyEstimator::stepWith(const std::array<double, 12>& chroma) {
    correlate(chroma, scores);
    for (double& s : scores)
        s *= hop;
    decoder.step(scores.data());
}

void KeyEstimator::finish() {
    if (!wholePath || decoder.hopCount() > 0)
        return;
    // The sum at each hop reaches both ways: first the sum from each hop on, then, going
    // forwards, the sum up to the hop before, leaked to it. Silent hops neither add nor leak.
    std::array<double, 12> later{};
    for (auto h = stored.rbegin(); h != stored.rend(); ++h) {
        if (h->silent)
            continue;
        for (size_t i = 0; i < 12; ++i) {
            later[i] = later[i] * decay + h->chroma[i];
            h->chroma[i] = static_cast<float>(later[i]);
        }
    }
    std::array<double, 12> before{};
    std::array<double, 12> both{};
    for (size_t t = 0; t < stored.size(); ++t) {
        if (stored[t].silent) {
            scores.fill(0.0); // every key alike: the path stays where it was
            decoder.step(scores.data());
            continue;
        }
        size_t next = t + 1;
        while (next < stored.size() && stored[next].silent)
            ++next;
        for (size_t i = 0; i < 12; ++i)
            both[i] = before[i] * decay + stored[t].chroma[i];
        stepWith(both);
        // The hop's own share is what the sum from it on holds beyond the next one's.
        for (size_t i = 0; i < 12; ++i) {
            const double fromNext = next < stored.size() ? stored[next].chroma[i] : 0.0;
            before[i] = before[i] * decay + (stored[t].chroma[i] - decay * fromNext);
        }
    }
}

MusicalKey KeyEstimator::recordingKey() const {
    if (soundingHops == 0)
        return {};
    std::array<double, 12> weighed{};
    for (size_t i = 0; i < 12; ++i)
        weighed[i] = total[i] + opening[i] + closing[i];
    std::array<double, keyCount> c{};
    correlate(weighed, c);
    return keyOf(static_cast<int32_t>(std::max_element(c.begin(), c.end()) - c.begin()));
}

} // namespace tonalyx
