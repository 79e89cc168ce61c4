// The random draws that decide whether a block's key is evaluated: L'Ecuyer's combined
// multiplicative congruential generator (1988), computed with Schrage's method.
#pragma once

#include <cstdint>

namespace tonalyx {

class RandomDraw {
public:
    RandomDraw() = default;
    RandomDraw(int32_t s1, int32_t s2) : s1(s1), s2(s2) {}

    // The next draw, in [0, 1).
    double next();

    int32_t state1() const { return s1; }
    int32_t state2() const { return s2; }

private:
    int32_t s1 = 9360603;
    int32_t s2 = 3731712;
};

} // namespace tonalyx
