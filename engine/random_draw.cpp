// One draw of the combined generator.
#include "engine/random_draw.h"

namespace tonalyx {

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

} // namespace tonalyx
