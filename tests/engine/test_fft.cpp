// The reference transform against a direct DFT and its two classic inputs.
#include "engine/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx;

namespace {

// Evaluates the defining sum over interleaved pairs, real part at 2k and imaginary at 2k+1. Its
// cost grows with n squared, which limits how long the tested lengths can sensibly be.
std::vector<double> directDft(const std::vector<double>& x, int n) {
    std::vector<double> out(2 * static_cast<size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (int j = 0; j < n; ++j) {
            // Reducing k*j modulo n keeps the angle within one turn, so sine and cosine lose no
            // accuracy to large arguments. With n=4 and k=j=3, 9 % 4 = 1 gives -pi/2 instead of
            // -9pi/2. The product is widened before it is formed.
            const long double angle =
                -2.0L * std::numbers::pi_v<long double> * ((static_cast<long long>(k) * j) % n) / n;
            re += x[2 * j] * std::cos(angle) - x[2 * j + 1] * std::sin(angle);
            im += x[2 * j] * std::sin(angle) + x[2 * j + 1] * std::cos(angle);
        }
        out[2 * k] = static_cast<double>(re);
        out[2 * k + 1] = static_cast<double>(im);
    }
    return out;
}

std::vector<double> randomComplex(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-30000.0, 30000.0);
    std::vector<double> x(2 * static_cast<size_t>(n));
    for (double& v : x)
        v = value(generator);
    return x;
}

class FftAgainstDft : public ::testing::TestWithParam<int> {};

TEST_P(FftAgainstDft, MatchesDirectSumWithinRounding) {
    const int n = GetParam();
    std::vector<double> x = randomComplex(n, 17u + static_cast<unsigned>(n));
    // Must run before fftForward, which overwrites x with its result.
    const std::vector<double> expected = directDft(x, n);
    fftForward(x.data(), n);
    // The tolerance follows the largest expected element; starting at 1.0 keeps it from shrinking
    // to nothing for small outputs.
    double scale = 1.0;
    for (double v : expected)
        scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < 2 * n; ++i)
        EXPECT_NEAR(x[i], expected[i], scale * 1e-12) << "n=" << n << " element " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftAgainstDft, ::testing::Values(1, 2, 4, 8, 16, 32, 64, 256, 1024, 2048));

// With a single 1 at j=0, each bin's sum has one nonzero term, at angle 0, hence 1 + 0i.
TEST(FftForward, UnitImpulseGivesOneInEveryBin) {
    for (int n : {2, 4, 16, 1024}) {
        std::vector<double> x(2 * static_cast<size_t>(n), 0.0);
        x[0] = 1.0;
        fftForward(x.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(x[2 * k], 1.0, 1e-15) << n << " bin " << k;
            EXPECT_NEAR(x[2 * k + 1], 0.0, 1e-15) << n << " bin " << k;
        }
    }
}

// A real cosine splits evenly between a bin and its mirror: 64 / 2 = 32 in bins 5 and 59.
TEST(FftForward, CosineAtBinFiveGivesHalfNInBinsFiveAndNMinusFive) {
    const int n = 64;
    std::vector<double> x(2 * n, 0.0);
    for (int j = 0; j < n; ++j)
        x[2 * j] = std::cos(2 * std::numbers::pi * 5 * j / n);
    fftForward(x.data(), n);
    for (int k = 0; k < n; ++k) {
        const double expected = (k == 5 || k == n - 5) ? n / 2.0 : 0.0;
        EXPECT_NEAR(x[2 * k], expected, 1e-12) << "bin " << k;
        EXPECT_NEAR(x[2 * k + 1], 0.0, 1e-12) << "bin " << k;
    }
}

} // namespace
