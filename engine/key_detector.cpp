// Pitch-class note list and key decision.
#include "engine/key_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "engine/chord_map.h"
#include "engine/int_math.h"
#include "engine/parameters.h"

namespace tonalyx {

namespace {
[[noreturn]] void badSubscript() {
    throw std::out_of_range("invalid vector subscript");
}
} // namespace

int32_t scaleMaskOfKey(int32_t key) {
    if (key < 0 || key > 11)
        return 0;
    return transposeMaskUp(keyScaleMask, key);
}

int32_t pitchClassOfRow(const MidiReference& table, int32_t noteIndex) {
    if (noteIndex < 0 || static_cast<size_t>(noteIndex) >= table.rows.size())
        badSubscript();
    const int32_t p = table.rows[noteIndex].pitchClass;
    if (p < 0 || p > 11)
        badSubscript();
    return p;
}

void buildNoteList(const MidiReference& table, int32_t currentKey, NoteList& notes, int32_t& topCount) {
    const int32_t scaleMask = scaleMaskOfKey(currentKey);
    const double bassBiasExp = paramValue(Param::midiref_BassBiasExp);
    const double noteKeyBias = paramValue(Param::midiref_NoteKeyBias);

    std::array<double, 12> e{};
    for (const MidiNote& row : table.rows) {
        const int32_t p = row.pitchClass;
        if (p < 0 || p > 11)
            badSubscript();
        double v = std::pow(row.registerWeight, bassBiasExp) * (row.current + row.history);
        if (scaleMask != 0 && (scaleMask & (1 << p)) == 0)
            v = v - v * noteKeyBias;
        if (v > 0)
            e[p] = e[p] + v;
    }
    double total = 0.0;
    for (double v : e)
        total += v;
    if (total != 0.0)
        for (double& v : e)
            v /= total;

    notes.clear();
    notes.reserve(12);
    topCount = noteListTopCount;
    if (table.rows.empty())
        badSubscript();
    const int32_t middleC = 60 - table.rows.front().note;
    for (int32_t i = 0; i < 12; ++i) {
        const int32_t index = middleC + i;
        if (index < 0 || static_cast<size_t>(index) >= table.rows.size())
            badSubscript();
        notes.emplace_back(e[i], table.rows[index].frequency, index, 0);
    }
    rankOrder(notes);
    notes.resize(static_cast<size_t>(std::clamp<int32_t>(topCount, 0, 12)));

    double kept = 0.0;
    for (const FrequencyEntry& entry : notes)
        kept += entry.energy;
    for (FrequencyEntry& entry : notes)
        entry.weight = kept == 0.0 ? 0 : truncToInt(entry.energy / kept * 1000 + 0.5);
}

double RandomDraw::next() {
    // Schrage's method keeps every intermediate within 32 bits.
    int32_t k = s1 / 53668;
    s1 = 40014 * (s1 - k * 53668) - k * 12211;
    if (s1 < 0)
        s1 += 2147483563;
    k = s2 / 52774;
    s2 = 40692 * (s2 - k * 52774) - k * 3791;
    if (s2 < 0)
        s2 += 2147483399;
    int32_t z = s1 - s2;
    if (z < 0)
        z += 2147483563;
    return z / 2147483564.0;
}

void KeyDetector::reset(int32_t newPeriod, const MidiReference* table) {
    period = newPeriod;
    noteTable = table;
    currentKey = -1;
    previousKey = -1;
    keyScores.fill(0);
    keyCounts.fill(0);
    evaluations = 0;
}

int32_t KeyDetector::keptKey() const {
    if (currentKey < 0 || currentKey > 11)
        return -1;
    const int32_t threshold = truncToInt(paramValue(Param::keydetector_DetectThreshhold));
    return keyScores[currentKey] > threshold ? currentKey : -1;
}

int32_t KeyDetector::detectKey(const MediaTime& position, const NoteList& notes) {
    if (period != 0) {
        // Evaluate less often as the piece goes on: p = exp(-sqrt(seconds / 100)).
        const double t = static_cast<double>(position.u.sample) / (period * 100.0);
        const double p = std::exp(-std::sqrt(t));
        const double r = random.next();
        if (!(p > r))
            return keptKey();
    }
    if (!noteTable)
        throw std::logic_error("KeyDetector: no note table");

    evaluations = evaluations + 1;
    previousKey = currentKey;
    currentKey = -1;
    int32_t best = std::numeric_limits<int32_t>::min();
    const double historyReward = paramValue(Param::keydetector_KeyHistoryRewardFactor);
    for (int32_t k = 0; k < 12; ++k) {
        int32_t s = 0;
        for (const FrequencyEntry& entry : notes) {
            const int32_t p = pitchClassOfRow(*noteTable, entry.noteIndex);
            s = wrapAdd(s, wrapMul(keyProfile[mod12(p - k)], entry.weight));
        }
        s = wrapAdd(s, truncToInt(keyScores[k] * historyReward));
        keyScores[k] = s;
        if (s > best) {
            currentKey = k;
            best = s;
        }
    }
    if (currentKey < 0)
        return -1; // every score at the lowest value: no key to decide on

    // A key a fourth or fifth away must beat the boosted previous key.
    if (previousKey != -1 && previousKey != currentKey) {
        const int32_t distance = std::abs(currentKey - previousKey);
        if (distance == 5 || distance == 7) {
            const double boost = paramValue(Param::keydetector_KeyRelatedBoostFactor);
            keyScores[previousKey] =
                wrapAdd(keyScores[previousKey], truncToInt(keyScores[currentKey] * boost));
            if (keyScores[previousKey] >= keyScores[currentKey])
                currentKey = previousKey;
        }
    }

    keyCounts[currentKey] = keyCounts[currentKey] + 1;

    // Once there is some history, a change must also beat the keys' past shares.
    if (evaluations > 10 && currentKey != previousKey && previousKey >= 0 && previousKey <= 11) {
        const double historyWeight = paramValue(Param::keydetector_HistoryWeight);
        const auto f = [&](int32_t x) {
            const int32_t share = keyCounts[x] * 100 / evaluations;
            return std::pow(std::max(1, share) / 100.0, historyWeight);
        };
        if (f(previousKey) * keyScores[previousKey] >= f(currentKey) * keyScores[currentKey])
            currentKey = previousKey;
    }
    return currentKey;
}

} // namespace tonalyx
