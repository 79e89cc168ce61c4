// The random draws that decide which blocks evaluate the key.
#include "engine/random_draw.h"

#include <gtest/gtest.h>

using namespace tonalyx;

namespace {

TEST(RandomDraw, SequenceFromTheInitialState) {
    RandomDraw random;
    const double expected[] = {0.7047901527, 0.3732056601, 0.5720325443, 0.4608430400, 0.9570430002};
    for (double value : expected)
        EXPECT_NEAR(random.next(), value, 1e-9);
    // The state after five draws pins the exact integer arithmetic.
    EXPECT_EQ(random.state1(), 835865108);
    EXPECT_EQ(random.state2(), 928114558);
}

TEST(RandomDraw, StaysInRangeOverALongRun) {
    RandomDraw random;
    for (int i = 0; i < 200000; ++i) {
        const double r = random.next();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

} // namespace
