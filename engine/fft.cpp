// The reference radix-2 transform: decimation in frequency with twiddle factors
// from recurrences, then the bit-reversal permutation.
#include "engine/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tonalyx {

void fftForward(double* data, int32_t n) {
    if (n < 2)
        return;

    // Twiddle angle of the first stage, -2 pi / N, from the half angle.
    const double c = std::cos(std::numbers::pi / n);
    const double s = std::sin(-std::numbers::pi / n);
    double cosPhi = 1.0 - 2.0 * s * s;
    double sinPhi = 2.0 * s * c;

    // Each stage splits its groups into halves: sums stay in the first, differences times the
    // twiddle go to the second. The loop stops at span 4, because the last stage has only the
    // twiddle 1 and is done below without multiplying.
    for (int32_t span = n; span >= 4; span /= 2) {
        const int32_t half = span / 2;
        const double t = 2.0 * sinPhi;
        auto butterfly = [&](int32_t j, double wr, double wi, bool plain) {
            for (int32_t group = 0; group < n; group += span) {
                double* a = data + 2 * (group + j);
                double* b = data + 2 * (group + j + half);
                const double dr = a[0] - b[0];
                const double di = a[1] - b[1];
                a[0] += b[0];
                a[1] += b[1];
                if (plain) {
                    b[0] = dr;
                    b[1] = di;
                } else {
                    b[0] = dr * wr - di * wi;
                    b[1] = dr * wi + di * wr;
                }
            }
        };
        butterfly(0, 1.0, 0.0, true);
        butterfly(1, cosPhi, sinPhi, false);
        double evenCos = 1.0, evenSin = 0.0, oddCos = cosPhi, oddSin = sinPhi;
        // Steps two twiddles at a time by cos(j phi) = cos((j - 2) phi) - 2 sin(phi) sin((j - 1)
        // phi), and likewise for the sine. The even pair must be updated first, since the odd pair
        // is built from its new values.
        for (int32_t j = 2; j < half; j += 2) {
            evenCos = evenCos - t * oddSin;
            evenSin = evenSin + t * oddCos;
            oddSin = oddSin + t * evenCos;
            oddCos = oddCos - t * evenSin;
            butterfly(j, evenCos, evenSin, false);
            butterfly(j + 1, oddCos, oddSin, false);
        }
        // The next stage's angle is twice this one.
        const double nextCos = 1.0 - 2.0 * sinPhi * sinPhi;
        const double nextSin = 2.0 * sinPhi * cosPhi;
        cosPhi = nextCos;
        sinPhi = nextSin;
    }

    for (int32_t k = 0; k < n; k += 2) {
        double* a = data + 2 * k;
        double* b = a + 2;
        const double dr = a[0] - b[0];
        const double di = a[1] - b[1];
        a[0] += b[0];
        a[1] += b[1];
        b[0] = dr;
        b[1] = di;
    }

    // With two points, bit reversal changes nothing.
    if (n <= 2)
        return;
    int32_t bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int32_t k = 0; k < n; ++k) {
        int32_t reversed = 0;
        for (int32_t bit = 0; bit < bits; ++bit)
            reversed |= ((k >> bit) & 1) << (bits - 1 - bit);
        // Swaps each pair once. With n = 8, index 1 (001) trades with 4 (100) when k is 1 and is
        // passed over when k is 4; 5 (101) is its own mirror and stays.
        if (reversed > k) {
            std::swap(data[2 * k], data[2 * reversed]);
            std::swap(data[2 * k + 1], data[2 * reversed + 1]);
        }
    }
}

} // namespace tonalyx
