// Templates of the chord table's types and the per-frame chord scores.
#include "engine/improved/chord_evidence.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/errors.h"
#include "engine/improved/learned_templates.h"

namespace tonalyx {

ChordEvidence::ChordEvidence() {
    const ChordMap& map = processChordMap();
    if (map.size() != static_cast<size_t>(typeCount))
        throw TextException("ChordEvidence: the chord table changed size");
    size_t t = 0;
    for (const auto& [mask, type] : map) {
        masks[t] = mask;
        priors[t] = std::log(type.weight / 85.0);
        toneNorms[t] = 1.0 / std::sqrt(static_cast<double>(maskBitCount(mask)));
        intervals[t].fill(-1);
        size_t k = 0;
        for (int8_t i = 0; i < 12; ++i)
            if ((mask & (1 << i)) != 0 && k < intervals[t].size())
                intervals[t][k++] = i;
        if (learned::masks[t] != mask)
            throw TextException("ChordEvidence: the learned templates follow another chord table");
        ++t;
    }
}

void ChordEvidence::prepare(const ImprovedValues& values, double hopSeconds) {
    bassWeight = values[ImprovedParam::improved_BassWeight];
    typeWeight = values[ImprovedParam::improved_TypeWeight];
    values.check(ImprovedParam::improved_NoChordScore);
    noChordScore = values[ImprovedParam::improved_NoChordScore];
    values.check(ImprovedParam::improved_ChromaLimit);
    chromaLimit = values[ImprovedParam::improved_ChromaLimit];
    values.check(ImprovedParam::improved_LearnedWeight);
    learnedWeight = values[ImprovedParam::improved_LearnedWeight];
    hop = hopSeconds;
}

void ChordEvidence::score(const Chroma& chroma, double* scores) const {
    // A lead louder than the band (or one loud note of a chord) is limited to a multiple
    // of the third strongest pitch class, so that the chord's other tones still count.
    std::array<double, 12> t = chroma.treble;
    if (chromaLimit > 0.0) {
        std::array<double, 12> sorted = t;
        std::nth_element(sorted.begin(), sorted.begin() + 2, sorted.end(), std::greater<>());
        const double cap = chromaLimit * sorted[2];
        for (double& v : t)
            v = std::min(v, cap);
    }
    const auto& b = chroma.bass;
    double norm = 0.0;
    double largest = 0.0;
    for (size_t p = 0; p < 12; ++p) {
        norm += t[p] * t[p];
        largest = std::max({largest, chroma.treble[p], b[p]});
    }
    norm = std::sqrt(norm);
    const double toneScale = norm > 0.0 ? 1.0 / norm : 0.0;
    const double bassScale = largest > 0.0 ? bassWeight / largest : 0.0;
    // The chroma twice over, so that root + i needs no remainder; each root's sum still adds
    // its tones in the template's order, twelve roots side by side.
    std::array<double, 24> twice{};
    std::copy(t.begin(), t.end(), twice.begin());
    std::copy(t.begin(), t.end(), twice.begin() + 12);
    for (int32_t type = 0; type < typeCount; ++type) {
        const auto& tones = intervals[static_cast<size_t>(type)];
        const double prior = typeWeight * priors[static_cast<size_t>(type)];
        const double tonesFactor = toneScale * toneNorms[static_cast<size_t>(type)];
        std::array<double, 12> sums{};
        for (int8_t i : tones) {
            if (i < 0)
                break;
            for (size_t root = 0; root < 12; ++root)
                sums[root] += twice[root + static_cast<size_t>(i)];
        }
        for (size_t root = 0; root < 12; ++root) {
            const double s = sums[root] * tonesFactor + bassScale * b[root] + prior;
            scores[static_cast<size_t>(type) * 12 + root] = s * hop;
        }
    }
    scores[noChord] = noChordScore * hop;
    if (learnedWeight > 0.0)
        addLearned(toneScale, largest > 0.0 ? 1.0 / largest : 0.0, twice, b, scores);
}

void ChordEvidence::addLearned(double toneScale, double bassScale, const std::array<double, 24>& twice,
                               const std::array<double, 12>& bass, double* scores) const {
    std::array<double, 24> bassTwice{};
    for (size_t p = 0; p < 12; ++p)
        bassTwice[p] = bassTwice[p + 12] = bass[p] * bassScale;
    const double factor = learnedWeight * hop;
    double best = -1e300;
    for (int32_t type = 0; type < typeCount; ++type) {
        const auto t = static_cast<size_t>(type);
        std::array<double, 12> trebleSums{};
        std::array<double, 12> bassSums{};
        for (size_t i = 0; i < 12; ++i) {
            const double wt = learned::treble[t][i];
            const double wb = learned::bass[t][i];
            for (size_t root = 0; root < 12; ++root) {
                trebleSums[root] += wt * twice[root + i];
                bassSums[root] += wb * bassTwice[root + i];
            }
        }
        for (size_t root = 0; root < 12; ++root) {
            const double l = trebleSums[root] * toneScale + bassSums[root] + learned::bias[t];
            best = std::max(best, l);
            scores[t * 12 + root] += factor * l;
        }
    }
    // The learned scores know no loudness: a quiet, thin chroma (an MP3's gaps between
    // stabs) looks to them like the silence they learned no chord from. So they may speak
    // against no chord, but never for it above the best chord.
    scores[noChord] += factor * std::min(best, learned::noChordBias);
}

} // namespace tonalyx
