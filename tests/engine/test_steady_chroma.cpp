// The steady chroma: a held chord under short broadband hits keeps its chroma, a passage of
// hits alone comes out silent and scores no chord, a chord change keeps its place, hops come
// out in order once their reach is heard (and all of them after the end), and a fixed-lag
// stream or a share of 0 hands every hop on as it came.
#include "engine/improved/steady_chroma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "core/errors.h"
#include "engine/improved/chord_evidence.h"

namespace tonalyx {
namespace {

ImprovedValues steadyValues(int32_t reach, double share) {
    ImprovedValues values;
    values.set(ImprovedParam::improved_SteadyReach, reach);
    values.set(ImprovedParam::improved_SteadyShare, share);
    return values;
}

Chroma chordChroma(std::initializer_list<int32_t> tones, int32_t bass) {
    Chroma chroma;
    for (int32_t p : tones)
        chroma.treble[static_cast<size_t>(p)] = 1.0;
    chroma.bass[static_cast<size_t>(bass)] = 1.0;
    return chroma;
}

// A drum hit: the same energy on every pitch class of both chroma.
Chroma withHit(Chroma chroma, double level) {
    for (size_t p = 0; p < 12; ++p) {
        chroma.treble[p] += level;
        chroma.bass[p] += level;
    }
    return chroma;
}

// Pushes every hop, taking what is ready after each, then ends the stream.
std::vector<Chroma> runThrough(SteadyChroma& steady, const std::vector<Chroma>& heard) {
    std::vector<Chroma> out;
    Chroma hop;
    for (const Chroma& h : heard) {
        steady.push(h);
        while (steady.take(hop))
            out.push_back(hop);
    }
    steady.end();
    while (steady.take(hop))
        out.push_back(hop);
    return out;
}

int32_t bestState(const ChordEvidence& evidence, const Chroma& chroma) {
    std::vector<double> scores(ChordEvidence::stateCount);
    evidence.score(chroma, scores.data());
    return static_cast<int32_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

TEST(SteadyChroma, AHeldChordUnderHitsKeepsItsChroma) {
    const Chroma cMajor = chordChroma({0, 4, 7}, 0);
    std::vector<Chroma> heard(16, cMajor);
    for (size_t h = 2; h < heard.size(); h += 4)
        heard[h] = withHit(cMajor, 0.8);
    for (const double share : {1.0, 0.15}) {
        SCOPED_TRACE(share);
        SteadyChroma steady;
        steady.prepare(steadyValues(1, share), true);
        const std::vector<Chroma> out = runThrough(steady, heard);
        ASSERT_EQ(out.size(), heard.size());
        for (size_t h = 0; h < out.size(); ++h) {
            // A hit hop keeps (1 - share) of what the hit put on it; the others are untouched.
            const double left = h % 4 == 2 ? (1 - share) * 0.8 : 0.0;
            for (size_t p = 0; p < 12; ++p) {
                EXPECT_NEAR(out[h].treble[p], cMajor.treble[p] + left, 1e-12) << h << " " << p;
                EXPECT_NEAR(out[h].bass[p], cMajor.bass[p] + left, 1e-12) << h << " " << p;
            }
        }
    }
}

TEST(SteadyChroma, HitsAloneComeOutSilentAndScoreNoChord) {
    std::vector<Chroma> heard(12, Chroma{});
    for (size_t h = 1; h < heard.size(); h += 3)
        heard[h] = withHit(Chroma{}, 2.0);
    SteadyChroma steady;
    steady.prepare(steadyValues(1, 1.0), true);
    ChordEvidence evidence;
    evidence.prepare(ImprovedValues{}, 4096.0 / 44100);
    for (const Chroma& hop : runThrough(steady, heard)) {
        for (size_t p = 0; p < 12; ++p) {
            EXPECT_EQ(hop.treble[p], 0.0);
            EXPECT_EQ(hop.bass[p], 0.0);
        }
        EXPECT_EQ(bestState(evidence, hop), ChordEvidence::noChord);
    }
}

TEST(SteadyChroma, AChordChangeKeepsItsPlace) {
    // C major, then A minor, with the defaults: every hop names the chord it held.
    std::vector<Chroma> heard(6, chordChroma({0, 4, 7}, 0));
    heard.resize(12, chordChroma({9, 0, 4}, 9));
    SteadyChroma steady;
    steady.prepare(ImprovedValues{}, true);
    ChordEvidence evidence;
    evidence.prepare(ImprovedValues{}, 4096.0 / 44100);
    const std::vector<Chroma> out = runThrough(steady, heard);
    ASSERT_EQ(out.size(), heard.size());
    for (size_t h = 0; h < out.size(); ++h)
        EXPECT_EQ(bestState(evidence, out[h]), bestState(evidence, heard[h])) << h;
}

TEST(SteadyChroma, HopsComeOutInOrderOnceTheirReachIsHeard) {
    SteadyChroma steady;
    steady.prepare(steadyValues(2, 1.0), true);
    EXPECT_EQ(steady.reach(), 2);
    Chroma hop;
    std::vector<Chroma> heard;
    for (int32_t h = 0; h < 5; ++h) {
        Chroma c;
        c.treble[0] = 10.0 - h; // falling: the least of a window is its last hop
        heard.push_back(c);
        steady.push(c);
        const bool ready = steady.take(hop);
        EXPECT_EQ(ready, h >= 2) << h;
        if (ready) { // the window of hop h - 2 reaches to hop h
            EXPECT_EQ(hop.treble[0], 10.0 - h);
        }
        EXPECT_FALSE(steady.take(hop));
    }
    steady.end();
    // The last two take what follows them: hop 3 ranks hops 1 to 4, hop 4 hops 2 to 4.
    ASSERT_TRUE(steady.take(hop));
    EXPECT_EQ(hop.treble[0], 6.0);
    ASSERT_TRUE(steady.take(hop));
    EXPECT_EQ(hop.treble[0], 6.0);
    EXPECT_FALSE(steady.take(hop));
}

TEST(SteadyChroma, FixedLagOrNoShareHandsEveryHopOn) {
    std::vector<Chroma> heard;
    for (int32_t h = 0; h < 6; ++h)
        heard.push_back(h % 2 == 0 ? chordChroma({0, 4, 7}, 0) : withHit(chordChroma({2, 5, 9}, 2), 0.5));
    struct Case {
        ImprovedValues values;
        bool wholePath;
    };
    for (const Case& c : {Case{ImprovedValues{}, false}, Case{steadyValues(3, 0.0), true},
                          Case{steadyValues(0, 1.0), true}}) {
        SteadyChroma steady;
        steady.prepare(c.values, c.wholePath);
        EXPECT_EQ(steady.reach(), 0);
        Chroma hop;
        for (const Chroma& h : heard) {
            steady.push(h);
            ASSERT_TRUE(steady.take(hop));
            EXPECT_EQ(hop.treble, h.treble);
            EXPECT_EQ(hop.bass, h.bass);
        }
        EXPECT_FALSE(steady.take(hop));
    }
}

TEST(SteadyChroma, ValuesOutOfRangeAreRefused) {
    SteadyChroma steady;
    EXPECT_THROW(steady.prepare(steadyValues(-1, 0.5), true), TextException);
    EXPECT_THROW(steady.prepare(steadyValues(17, 0.5), true), TextException);
    EXPECT_THROW(steady.prepare(steadyValues(1, 1.5), true), TextException);
    EXPECT_THROW(steady.prepare(steadyValues(1, -0.1), true), TextException);
}

} // namespace
} // namespace tonalyx
