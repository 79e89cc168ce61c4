// The switch-penalty Viterbi recursion, its back pointers and both ways of deciding.
#include "engine/improved/switch_decoder.h"

#include "core/errors.h"

namespace tonalyx {

// Finds the best-scoring path through the states when each change of state costs a fixed penalty.
// Every step updates one running sum per state and records how each state was reached; decisions
// come from following those records backwards from the best current state. With a lag, step does
// this itself and leaves the result in decision, while a whole path waits for traceBack. Both
// arguments are checked before anything is changed, so a rejected prepare leaves the earlier run
// as it was.
void SwitchDecoder::prepare(int32_t states, double penalty, int32_t lag, int64_t expectedHops) {
    if (states < 1 || states > maxStates)
        throw TextException("SwitchDecoder: unsupported number of states");
    if (lag < 0 || lag > 4096)
        throw TextException("Detector: improved_DecisionLag must lie between 0 and 4096");
    stateCount = states;
    switchPenalty = penalty;
    lagHops = lag;
    delta.assign(static_cast<size_t>(states), 0.0);
    next.assign(static_cast<size_t>(states), 0.0);
    backs.clear();
    if (lag > 0)
        backs.assign(static_cast<size_t>(lag) + 1, Back{});
    else
        backs.reserve(static_cast<size_t>(expectedHops > 0 ? expectedHops : 0));
    hops = 0;
    decision = -1;
    topState = 0;
}

const SwitchDecoder::Back& SwitchDecoder::backAt(int64_t hop) const {
    return lagHops > 0 ? backs[static_cast<size_t>(hop % (lagHops + 1))] : backs[static_cast<size_t>(hop)];
}

SwitchDecoder::Back& SwitchDecoder::backAt(int64_t hop) {
    return lagHops > 0 ? backs[static_cast<size_t>(hop % (lagHops + 1))] : backs[static_cast<size_t>(hop)];
}

int32_t SwitchDecoder::bestState() const {
    return topState;
}

// The record of a hop describes the move into it, so this gives the state at hop - 1. State 70,
// for example, has its flag in word 1, bit 6.
int32_t SwitchDecoder::previousOf(int64_t hop, int32_t state) const {
    const Back& back = backAt(hop);
    const bool switched = (back.switched[static_cast<size_t>(state) / 64] >> (state % 64)) & 1U;
    return switched ? back.best : state;
}

int64_t SwitchDecoder::step(const double* scores) {
    // A whole path grows by one record here, before the reference below is taken, because growing
    // the vector can move its elements.
    if (lagHops == 0)
        backs.emplace_back();
    Back& back = backAt(hops);
    // A ring slot still holds the flags of the hop lag + 1 earlier, and the loop below only sets
    // bits.
    back.switched = {};
    if (hops == 0) {
        topState = 0;
        for (int32_t c = 0; c < stateCount; ++c) {
            delta[static_cast<size_t>(c)] = scores[c];
            if (scores[c] > scores[topState])
                topState = c;
        }
        back.best = 0;
    } else {
        const int32_t best = bestState();
        const double top = delta[static_cast<size_t>(best)];
        // With sums 5 and 1 and a penalty of 2, a switch starts from 3: the second state switches
        // and carries 3 - 5 = -2 into its new sum, the first stays and carries 0.
        const double switchFrom = top - switchPenalty;
        back.best = static_cast<int16_t>(best);
        // Kept relative to the best, so the sums never grow with the length of the input.
        // The next best is found on the way (the first of equal ones, as a search would).
        int32_t nextBest = 0;
        double largest = 0.0;
        for (int32_t c = 0; c < stateCount; ++c) {
            const double stay = delta[static_cast<size_t>(c)];
            double from = stay;
            if (switchFrom > stay) {
                from = switchFrom;
                back.switched[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
            }
            const double sum = scores[c] + (from - top);
            next[static_cast<size_t>(c)] = sum;
            // The first state is taken unconditionally because all sums may be negative, and none
            // would then beat the initial 0.
            if (c == 0 || sum > largest) {
                largest = sum;
                nextBest = c;
            }
        }
        delta.swap(next);
        topState = nextBest;
    }
    ++hops;

    if (lagHops > 0) {
        decision = -1;
        if (hops > lagHops) {
            int32_t state = bestState();
            // Each record read goes one hop back, so lag reads reach the decided hop: with a lag
            // of 3 and four hops seen, records 3, 2 and 1 lead to the state at hop 0.
            for (int64_t h = hops - 1; h > hops - 1 - lagHops; --h)
                state = previousOf(h, state);
            decision = state;
        }
    }
    return hops - 1;
}

void SwitchDecoder::traceBack(int64_t first, std::vector<int16_t>& out) const {
    if (first < 0)
        first = 0;
    // The record of hop first itself is never read, so the oldest hop still in the ring can be
    // asked for.
    if (lagHops > 0 && first < hops - 1 - lagHops)
        throw TextException("SwitchDecoder: hops before the lag are gone");
    const auto count = static_cast<size_t>(hops > first ? hops - first : 0);
    out.resize(count);
    if (count == 0)
        return;
    int32_t state = bestState();
    for (int64_t h = hops - 1;; --h) {
        out[static_cast<size_t>(h - first)] = static_cast<int16_t>(state);
        if (h == first)
            break;
        state = previousOf(h, state);
    }
}

} // namespace tonalyx
