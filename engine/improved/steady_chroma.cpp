// The chroma brought down towards its least over neighbouring hops.
#include "engine/improved/steady_chroma.h"

#include <algorithm>

namespace tonalyx {

// Delays the chroma in a ring until the hops around each one are known, then lowers every value
// towards the least of that window. push writes at the hop's index modulo the ring size and take
// reads hops back in order. The caller has to take each hop as soon as it is ready, since the ring
// holds just one window and a further push overwrites its oldest hop.
void SteadyChroma::prepare(const ImprovedValues& values, bool wholePath) {
    hopReach = values.wholeNumber(ImprovedParam::improved_SteadyReach);
    values.check(ImprovedParam::improved_SteadyShare);
    share = values[ImprovedParam::improved_SteadyShare];
    if (!(share > 0.0) || !wholePath)
        hopReach = 0;
    ring.assign(static_cast<size_t>(2 * hopReach + 1) * width, 0.0);
    pushed = 0;
    taken = 0;
    ended = false;
}

void SteadyChroma::push(const Chroma& heard) {
    const int64_t slots = 2 * hopReach + 1;
    double* slot = ring.data() + static_cast<size_t>(pushed % slots) * width;
    std::copy(heard.treble.begin(), heard.treble.end(), slot);
    std::copy(heard.bass.begin(), heard.bass.end(), slot + 12);
    ++pushed;
}

bool SteadyChroma::take(Chroma& steady) {
    // Hop t waits for hop t + reach: with a reach of 2, hop 0 is ready after three pushes. Once
    // the stream has ended, whatever was pushed may go out.
    if (taken >= pushed || (!ended && pushed - taken <= hopReach))
        return false;
    const int64_t slots = 2 * hopReach + 1;
    const double* own = ring.data() + static_cast<size_t>(taken % slots) * width;
    std::array<double, width> least{};
    std::copy(own, own + width, least.begin());
    // A window cut short at either end of the stream takes the hops it has.
    const int64_t first = std::max<int64_t>(0, taken - hopReach);
    const int64_t last = std::min(pushed - 1, taken + hopReach);
    for (int64_t h = first; h <= last; ++h) {
        const double* other = ring.data() + static_cast<size_t>(h % slots) * width;
        for (size_t k = 0; k < least.size(); ++k)
            least[k] = std::min(least[k], other[k]);
    }
    for (size_t p = 0; p < 12; ++p) {
        // The window includes the hop itself, so the difference is never negative: 0.8 over a
        // least of 0.2 at a share of 0.5 gives 0.5.
        steady.treble[p] = own[p] - share * (own[p] - least[p]);
        steady.bass[p] = own[12 + p] - share * (own[12 + p] - least[12 + p]);
    }
    ++taken;
    return true;
}

} // namespace tonalyx
