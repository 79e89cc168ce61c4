// The improved mode's decoder: Viterbi over the chords with a switch penalty,
// delta_t(c) = s_t(c) + max(delta_t-1(c), max delta_t-1 - penalty), O(chords) per hop.
// Each hop keeps the previous hop's best chord and which chords switched to it, so the
// path can be traced back. A fixed-lag decoder keeps only the last lag hops and decides
// hop t - lag at hop t; a whole-path decoder keeps every hop and decides them all at the
// end. Ties go to staying, then to the lower chord index.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tonalyx {

class SwitchDecoder {
public:
    static constexpr int32_t maxStates = 192;

    // Before every run. lag 0 keeps the whole path, with room reserved for expectedHops
    // (it grows past that only for a longer input than announced).
    void prepare(int32_t states, double penalty, int32_t lag, int64_t expectedHops);

    // The scores of the next hop (states values). Gives the hop's index.
    int64_t step(const double* scores);

    // With a lag: the decided state of hop decidedHop() after the last step, or -1 while
    // fewer than lag + 1 hops were seen.
    int32_t lagDecision() const { return decision; }
    int64_t decidedHop() const { return hops - 1 - lagHops; }

    // Traces back from the best final state: the states of hops first .. hops() - 1 into
    // out (resized to fit; a whole path reserves it in prepare).
    void traceBack(int64_t first, std::vector<int16_t>& out) const;

    int64_t hopCount() const { return hops; }
    int32_t lag() const { return lagHops; }

private:
    struct Back {
        std::array<uint64_t, 3> switched{}; // bit c: chord c came from the best chord
        int16_t best = 0;                   // best chord of the hop before
    };

    const Back& backAt(int64_t hop) const;
    Back& backAt(int64_t hop);
    int32_t bestState() const;
    int32_t previousOf(int64_t hop, int32_t state) const;

    int32_t stateCount = 0;
    double switchPenalty = 0.0;
    int32_t lagHops = 0;
    std::vector<double> delta;
    std::vector<double> next;
    std::vector<Back> backs; // whole path: one per hop; fixed lag: a ring of lag + 1
    int64_t hops = 0;
    int32_t decision = -1;
    int32_t topState = 0; // the best state after the last step (the first of equal ones)
};

} // namespace tonalyx
