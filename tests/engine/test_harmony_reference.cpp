// A second, plain implementation of the harmony steps (note list, key decision,
// chord scoring), written from the rules alone with std::stable_sort, pitch-class
// sets and 64-bit generator arithmetic, run block by block against the engine on
// random energies and parameters. Energies are drawn from a few levels so that
// ties in every ranked order are common.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/chord_score.h"
#include "engine/key_detector.h"
#include "engine/midi_reference.h"
#include "engine/parameters.h"
#include "harmony_fixtures.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

namespace ref {

struct Entry {
    double energy;
    double frequency;
    int32_t noteIndex;
    int32_t weight;
};

struct Candidate {
    int32_t score;
    int32_t root;
    int32_t mask;
};

struct ChordType {
    int32_t mask;
    int32_t weight;
};

// The chord table in ascending mask order.
const std::vector<ChordType> chordTypes = {
    {137, 85},  {145, 85},  {273, 70},  {521, 60},  {529, 80},  {585, 65},  {1097, 35}, {1105, 35},
    {1161, 80}, {1165, 50}, {1169, 80}, {1173, 65}, {1297, 79}, {2193, 80}, {2197, 50},
};

const int32_t profile[12] = {2, -3, 1, -2, 2, 1, -3, 2, 1, 1, -3, 1};
const int32_t scaleIntervals[8] = {0, 2, 4, 5, 7, 8, 9, 11};

double param(Param p) {
    return parameterTable[static_cast<int>(p)].value;
}

int32_t trunc32(double v) {
    return static_cast<int32_t>(v);
}

// Pitch classes of the scale of key k.
bool inScale(int32_t key, int32_t pitchClass) {
    for (int32_t i : scaleIntervals)
        if ((key + i) % 12 == pitchClass)
            return true;
    return false;
}

std::vector<Entry> noteList(const MidiReference& table, int32_t key) {
    double e[12] = {};
    for (const MidiNote& row : table.rows) {
        double v =
            std::pow(row.registerWeight, param(Param::midiref_BassBiasExp)) * (row.current + row.history);
        if (key != -1 && !inScale(key, row.pitchClass))
            v = v - v * param(Param::midiref_NoteKeyBias);
        if (v > 0)
            e[row.pitchClass] += v;
    }
    double total = 0;
    for (double v : e)
        total += v;
    if (total != 0)
        for (double& v : e)
            v /= total;
    std::vector<Entry> list;
    const int32_t r = 60 - table.rows[0].note;
    for (int32_t i = 0; i < 12; ++i)
        list.push_back({e[i], table.rows[r + i].frequency, r + i, 0});
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.energy > b.energy; });
    list.resize(7);
    double kept = 0;
    for (const Entry& x : list)
        kept += x.energy;
    for (Entry& x : list)
        x.weight = kept == 0 ? 0 : trunc32(x.energy / kept * 1000 + 0.5);
    return list;
}

class Keys {
public:
    explicit Keys(int32_t period) : period(period) {}

    double draw() {
        s1 = static_cast<int32_t>((40014LL * s1) % 2147483563LL);
        s2 = static_cast<int32_t>((40692LL * s2) % 2147483399LL);
        int64_t z = static_cast<int64_t>(s1) - s2;
        if (z < 0)
            z += 2147483563LL;
        return static_cast<double>(z) / 2147483564.0;
    }

    int32_t detect(uint32_t sample, const std::vector<Entry>& notes, const MidiReference& table) {
        if (period != 0) {
            const double p = std::exp(-std::sqrt(sample / (period * 100.0)));
            if (!(p > draw()))
                return scores[current] > trunc32(param(Param::keydetector_DetectThreshhold)) ? current : -1;
        }
        ++evaluations;
        previous = current;
        current = -1;
        int32_t best = INT32_MIN;
        for (int32_t k = 0; k < 12; ++k) {
            int32_t s = 0;
            for (const Entry& x : notes)
                s += profile[(table.rows[x.noteIndex].pitchClass - k + 12) % 12] * x.weight;
            s += trunc32(scores[k] * param(Param::keydetector_KeyHistoryRewardFactor));
            scores[k] = s;
            if (s > best) {
                best = s;
                current = k;
            }
        }
        if (previous != -1 && previous != current &&
            (std::abs(current - previous) == 5 || std::abs(current - previous) == 7)) {
            scores[previous] += trunc32(scores[current] * param(Param::keydetector_KeyRelatedBoostFactor));
            if (scores[previous] >= scores[current])
                current = previous;
        }
        counts[current] += 1;
        if (evaluations > 10 && current != previous) {
            auto f = [&](int32_t x) {
                const int32_t share = counts[x] * 100 / evaluations;
                return std::pow(std::max(1, share) / 100.0, param(Param::keydetector_HistoryWeight));
            };
            if (f(previous) * scores[previous] >= f(current) * scores[current])
                current = previous;
        }
        return current;
    }

    std::array<int32_t, 12> scores{};

private:
    int32_t period;
    int32_t current = -1;
    int32_t previous = -1;
    int32_t evaluations = 0;
    std::array<int32_t, 12> counts{};
    int32_t s1 = 9360603;
    int32_t s2 = 3731712;
};

void rank(std::vector<Candidate>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

void add(std::vector<Candidate>& list, const Candidate& c) {
    for (Candidate& x : list)
        if (x.root == c.root && x.mask == c.mask) {
            if (x.score < c.score) {
                x.score = c.score;
                rank(list);
            }
            return;
        }
    if (list.size() >= 10 && c.score < list.back().score)
        return;
    list.push_back(c);
    rank(list);
    while (list.size() > 10) {
        rank(list);
        list.pop_back();
    }
}

int32_t bits(int32_t m) {
    int32_t n = 0;
    for (int32_t i = 0; i < 12; ++i)
        n += (m >> i) & 1;
    return n;
}

std::vector<Candidate> chords(const std::vector<Entry>& notes, const MidiReference& table, int32_t key) {
    std::vector<Candidate> result;
    int32_t w[12] = {};
    bool sounds[12] = {};
    const int32_t threshold = trunc32(param(Param::chordmap_MinimumToneWeight));
    for (const Entry& x : notes) {
        if (x.energy == 0)
            continue;
        const int32_t p = table.rows[x.noteIndex].pitchClass;
        if (x.weight >= threshold) {
            w[p] += x.weight;
            if (x.weight > 0)
                sounds[p] = true;
        }
    }
    int32_t sum = 0;
    int32_t soundingCount = 0;
    for (int32_t i = 0; i < 12; ++i) {
        sum += w[i];
        soundingCount += sounds[i];
    }
    if (sum != 0)
        for (int32_t& v : w)
            v = trunc32(v * 1000.0 / sum + 0.5);
    if (soundingCount < 3)
        return result;
    int32_t total = 0;
    for (int32_t v : w)
        total += v;
    for (int32_t root = 0; root < 12; ++root) {
        if (!sounds[root])
            continue;
        std::vector<Candidate> perRoot;
        for (const ChordType& type : chordTypes) {
            bool fits = true;
            for (int32_t i = 0; i < 12; ++i)
                if (((type.mask >> i) & 1) && !sounds[(root + i) % 12])
                    fits = false;
            if (!fits)
                continue;
            int32_t s = type.weight;
            if (soundingCount > bits(type.mask))
                s = trunc32(s * param(Param::chordmap_ToneLossFactor));
            add(perRoot, {s, root, type.mask});
        }
        for (Candidate c : perRoot) {
            if (key != -1) {
                int32_t outside = 0;
                for (int32_t i = 0; i < 12; ++i)
                    if (((c.mask >> i) & 1) && !inScale(key, (c.root + i) % 12))
                        ++outside;
                const int32_t m = outside > 0 ? -outside : bits(c.mask);
                if (m != 0)
                    c.score =
                        trunc32(c.score * ((m * param(Param::chordmap_KeyTonesFactor) + 100.0) / 100.0));
            }
            int32_t h = 0;
            for (int32_t i = 0; i < 12; ++i)
                if ((c.mask >> i) & 1)
                    h += w[(c.root + i) % 12];
            c.score = trunc32(c.score * std::pow(static_cast<double>(h) / total,
                                                 param(Param::chord_ToneWeightBoostFactor)) +
                              0.5);
            result.push_back(c);
        }
    }
    rank(result);
    while (result.size() > 10) {
        rank(result);
        result.pop_back();
    }
    rank(result);
    return result;
}

} // namespace ref

struct RunSetting {
    double noteKeyBias, bassBiasExp, historyReward, relatedBoost, threshold, historyWeight;
    double toneBoost, toneLoss, keyTones, minimumTone;
};

TEST(HarmonyReference, EngineAgreesWithAPlainReadingBlockByBlock) {
    std::mt19937 random(20261220);
    const std::vector<RunSetting> settings = {
        {0.266667, 1.0, 0, 0.1, 0, 0.666667, 0.3, 0.75, 0, 0},
        {0.266667, 1.0, 0, 0.1, 0, 0.666667, 0.3, 0.75, 5, 0},
        {0.5, 2.0, 0.5, 0.3, 250.7, 1.5, 0.7, 0.6, -3, 120.5},
        {0.0, 0.5, 0.9, 0.0, -100, 0.2, 1.0, 1.0, 10, 80},
    };
    MidiReference table;
    buildMidiReference(table);
    // Few levels, so that equal energies (and equal scores) come up often.
    const std::vector<double> levels = {0, 0, 0, 1, 1, 2, 3, 5};
    int32_t compared = 0;
    for (const RunSetting& s : settings) {
        ParameterOverride parameters;
        parameters.set(Param::midiref_NoteKeyBias, s.noteKeyBias);
        parameters.set(Param::midiref_BassBiasExp, s.bassBiasExp);
        parameters.set(Param::keydetector_KeyHistoryRewardFactor, s.historyReward);
        parameters.set(Param::keydetector_KeyRelatedBoostFactor, s.relatedBoost);
        parameters.set(Param::keydetector_DetectThreshhold, s.threshold);
        parameters.set(Param::keydetector_HistoryWeight, s.historyWeight);
        parameters.set(Param::chord_ToneWeightBoostFactor, s.toneBoost);
        parameters.set(Param::chordmap_ToneLossFactor, s.toneLoss);
        parameters.set(Param::chordmap_KeyTonesFactor, s.keyTones);
        parameters.set(Param::chordmap_MinimumToneWeight, s.minimumTone);
        for (int32_t useKey = 0; useKey < 2; ++useKey) {
            KeyDetector engineKeys;
            engineKeys.reset(44100, &table);
            ref::Keys refKeys(44100);
            int32_t engineKey = -1;
            int32_t refKey = -1;
            for (int32_t block = 0; block < 400; ++block) {
                // A handful of sounding notes per block, the rest silent.
                for (MidiNote& row : table.rows)
                    row.current = row.history = 0;
                const int32_t voices = 2 + static_cast<int32_t>(random() % 10);
                for (int32_t v = 0; v < voices; ++v) {
                    MidiNote& row = table.rows[random() % table.rows.size()];
                    row.current = levels[random() % levels.size()];
                    row.history = levels[random() % levels.size()] / 2;
                }
                const uint32_t sample = static_cast<uint32_t>(block) * 16384u * 3u;
                SCOPED_TRACE(testing::Message() << "setting " << (&s - settings.data()) << " useKey "
                                                << useKey << " block " << block);

                NoteList notes;
                int32_t topCount = 0;
                buildNoteList(table, engineKey, notes, topCount);
                const std::vector<ref::Entry> refNotes = ref::noteList(table, refKey);
                ASSERT_EQ(topCount, 7);
                ASSERT_EQ(notes.size(), refNotes.size());
                for (size_t i = 0; i < notes.size(); ++i) {
                    EXPECT_EQ(notes[i].energy, refNotes[i].energy);
                    EXPECT_EQ(notes[i].noteIndex, refNotes[i].noteIndex);
                    EXPECT_EQ(notes[i].frequency, refNotes[i].frequency);
                    EXPECT_EQ(notes[i].weight, refNotes[i].weight);
                }

                engineKey = engineKeys.detectKey(samplePosition(sample), notes);
                refKey = refKeys.detect(sample, refNotes, table);
                ASSERT_EQ(engineKey, refKey);
                for (int32_t k = 0; k < 12; ++k)
                    EXPECT_EQ(engineKeys.keyScores[k], refKeys.scores[k]);

                ChordList list;
                scoreChords(notes, table, useKey ? engineKey : -1, list);
                const std::vector<ref::Candidate> refList =
                    ref::chords(refNotes, table, useKey ? refKey : -1);
                ASSERT_EQ(list.size(), refList.size());
                for (size_t i = 0; i < list.size(); ++i) {
                    EXPECT_EQ(list[i].score, refList[i].score);
                    EXPECT_EQ(list[i].root, refList[i].root);
                    EXPECT_EQ(list[i].mask, refList[i].mask);
                }
                compared += !list.empty();
            }
        }
    }
    // The draw must have produced blocks with chords to compare, not only silence.
    EXPECT_GT(compared, 1000);
}

} // namespace
