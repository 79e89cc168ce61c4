// The beat stage on pieces whose beats are known: every beat found within 70 ms of a
// click at 22.05, 44.1 and 48 kHz and several tempi, the bars' first beats found on a 4/4
// and a 3/4 piece, the same beats whatever the size of the blocks pushed, and nothing
// for silence or a recording too short to hold a tempo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "beats/beat_analysis.h"
#include "support/beat_pieces.h"

using namespace tonalyx;

namespace {

// The last push is cut to the samples left, so 10000 samples in blocks of 4096 go in as 4096, 4096
// and 1808. An empty signal makes no push at all, and a block of 0 would never end the loop.
BeatTrack track(const wavtest::Signal& signal, int rate, size_t block = 4096, BeatOptions options = {}) {
    std::vector<float> samples(signal.begin(), signal.end());
    BeatAnalysis analysis(rate, options);
    for (size_t at = 0; at < samples.size(); at += block)
        analysis.push(samples.data() + at, std::min(block, samples.size() - at));
    return analysis.finish();
}

// The nearest found beat of every reference beat after the first two bars (the tracker
// settles on the tempo there), and the found beats between.
struct Fit {
    double worst = 0;      // largest distance, seconds
    double meanOffset = 0; // found less reference
    size_t extra = 0;      // found beats near no reference beat
};

// Matches in both directions: a reference beat with no found beat near it raises worst, a found
// beat with no reference near it raises extra. The piece must hold at least one beat, since its
// last one bounds the second pass.
Fit fit(const BeatTrack& found, const beattest::BeatPiece& piece, double from) {
    Fit f;
    size_t counted = 0;
    for (double t : piece.beats) {
        if (t < from)
            continue;
        // With nothing found this stays at 1e9 and carries into worst, so an empty track can't
        // look like a perfect one.
        double best = 1e9;
        double signedBest = 0;
        for (const Beat& b : found)
            if (std::fabs(b.seconds - t) < best) {
                best = std::fabs(b.seconds - t);
                signedBest = b.seconds - t;
            }
        f.worst = std::max(f.worst, best);
        f.meanOffset += signedBest;
        ++counted;
    }
    // Signed offsets cancel, so +10 ms and -10 ms average to 0: the mean shows a steady shift, not
    // scatter. The floor of 1 avoids a division by zero when no reference beat was counted.
    f.meanOffset /= static_cast<double>(std::max<size_t>(counted, 1));
    for (const Beat& b : found) {
        if (b.seconds < from || b.seconds > piece.beats.back() + 0.1)
            continue;
        double best = 1e9;
        for (double t : piece.beats)
            best = std::min(best, std::fabs(b.seconds - t));
        if (best > 0.07)
            ++f.extra;
    }
    return f;
}

} // namespace

TEST(BeatAnalysis, FindsEveryClickWithin70Milliseconds) {
    struct Case {
        int rate;
        double bpm;
    };
    for (const Case c : {Case{44100, 120}, Case{48000, 96}, Case{22050, 140}, Case{44100, 80}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", " + std::to_string(c.bpm) + " bpm");
        const beattest::BeatPiece piece = beattest::clickPiece(c.rate, c.bpm, 4, 16);
        const BeatTrack found = track(piece.signal, c.rate);
        ASSERT_FALSE(found.empty());
        // A track at half tempo would leave clicks a whole beat from any found beat, 0.5 s at 120
        // bpm; one at double tempo would add beats 0.25 s from a click and raise extra.
        const Fit f = fit(found, piece, piece.beats[8]);
        std::printf("rate %d, %.0f bpm: worst %.1f ms, mean offset %+.1f ms\n", c.rate, c.bpm, 1000 * f.worst,
                    1000 * f.meanOffset);
        EXPECT_LT(f.worst, 0.07);
        EXPECT_EQ(f.extra, 0u);
        // Beats all late by one hop of 512 samples at 44.1 kHz, 11.6 ms, would pass the 70 ms
        // limit but not this one.
        EXPECT_LT(std::fabs(f.meanOffset), 0.005);
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_GT(found[i].seconds, found[i - 1].seconds);
    }
}

TEST(BeatAnalysis, NumbersTheBeatsInTheirBars) {
    struct Case {
        int beatsPerBar;
        double bpm;
    };
    for (const Case c : {Case{4, 120}, Case{3, 132}}) {
        SCOPED_TRACE(std::to_string(c.beatsPerBar) + " beats a bar");
        const beattest::BeatPiece piece = beattest::clickPiece(44100, c.bpm, c.beatsPerBar, 20);
        const BeatTrack found = track(piece.signal, 44100);
        size_t checked = 0;
        size_t right = 0;
        for (const Beat& b : found) {
            EXPECT_GE(b.beatInBar, 1);
            EXPECT_LE(b.beatInBar, c.beatsPerBar);
            for (size_t i = 0; i < piece.beats.size(); ++i)
                if (piece.beats[i] > 3.0 && std::fabs(piece.beats[i] - b.seconds) < 0.07) {
                    ++checked;
                    right += piece.places[i] == b.beatInBar;
                }
        }
        // Without this floor a track that matched no click would pass with 0 of 0 right. Out of 80
        // beats, more than 60 must be matched.
        EXPECT_GT(checked, piece.beats.size() * 3 / 4);
        EXPECT_EQ(right, checked);
    }
}

TEST(BeatAnalysis, AGivenMetreIsKept) {
    const beattest::BeatPiece piece = beattest::clickPiece(44100, 120, 4, 12);
    // The piece has bars of 4, so a place of 3 or 4 would show that the given metre of 2 was
    // overridden.
    const BeatTrack found = track(piece.signal, 44100, 4096, BeatOptions{2});
    ASSERT_FALSE(found.empty());
    for (const Beat& b : found)
        EXPECT_TRUE(b.beatInBar == 1 || b.beatInBar == 2);
}

TEST(BeatAnalysis, BlockSizesDoNotChangeTheBeats) {
    const beattest::BeatPiece piece = beattest::clickPiece(44100, 110, 4, 10);
    const BeatTrack whole = track(piece.signal, 44100, piece.signal.size());
    // The hop at 44.1 kHz is 512 samples, so blocks fall below, exactly on and across hop
    // boundaries. Times must match exactly, with no tolerance.
    for (size_t block : {1u, 511u, 512u, 1000u}) {
        const BeatTrack pieces = track(piece.signal, 44100, block);
        ASSERT_EQ(pieces.size(), whole.size()) << block;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].seconds, whole[i].seconds);
            EXPECT_EQ(pieces[i].beatInBar, whole[i].beatInBar);
        }
    }
}

TEST(BeatAnalysis, NothingInSilenceOrInAShortRecording) {
    EXPECT_TRUE(track(wavtest::silence(44100, 0.0), 44100).empty());
    EXPECT_TRUE(track(beattest::clickPiece(44100, 120, 4, 2).signal, 44100).empty()); // 5 s
    // Beats are tolerated in 20 s of silence; only their strictly rising order is checked, and an
    // empty track passes too.
    const BeatTrack quiet = track(wavtest::silence(44100, 20.0), 44100);
    for (size_t i = 1; i < quiet.size(); ++i)
        EXPECT_GT(quiet[i].seconds, quiet[i - 1].seconds);
}

TEST(BeatAnalysis, HopsNearElevenMilliseconds) {
    // Each hop is a power of two: 512 samples last 11.6 ms at 44100 Hz and 10.7 ms at 48000 Hz,
    // while 128 samples at 8000 Hz last 16 ms.
    EXPECT_EQ(BeatAnalysis::hopFor(44100), 512);
    EXPECT_EQ(BeatAnalysis::hopFor(48000), 512);
    EXPECT_EQ(BeatAnalysis::hopFor(22050), 256);
    EXPECT_EQ(BeatAnalysis::hopFor(96000), 1024);
    EXPECT_EQ(BeatAnalysis::hopFor(8000), 128);
}
