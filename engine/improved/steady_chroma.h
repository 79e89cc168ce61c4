// Percussive energy held down in the chroma. A chord holds over several hops; a drum hit
// is short and spreads over every pitch class of the few hops whose frames hold it. Each
// value of a hop (a pitch class of the treble or bass chroma) loses a share of what it
// stands above its least value over the hops from `reach` before to `reach` after, so a
// hop's steady chroma is ready `reach` hops after it was heard; at the end of the stream
// the last hops take what follows them. A reach or share of 0 hands every hop on as it
// came, and so does a stream decided with a fixed lag (measured: no gain there, and the
// wait would come off the decoder's lag).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/improved/chroma_builder.h"
#include "engine/parameters.h"

namespace tonalyx {

class SteadyChroma {
public:
    static constexpr int32_t width = 24; // treble, then bass

    // Before every stream: the reach and share, and whether the whole path is decided;
    // allocates the ring once.
    void prepare(const ImprovedValues& values, bool wholePath);

    int32_t reach() const { return hopReach; }
    // One hop's chroma as heard.
    void push(const Chroma& heard);
    // No hop follows the ones pushed.
    void end() { ended = true; }
    // The next hop's steady chroma, in order, once the hops it needs are in; false otherwise.
    bool take(Chroma& steady);

private:
    int32_t hopReach = 0;
    double share = 0.0;
    std::vector<double> ring; // the last 2 reach + 1 hops heard, width values each
    int64_t pushed = 0;
    int64_t taken = 0;
    bool ended = false;
};

} // namespace tonalyx
