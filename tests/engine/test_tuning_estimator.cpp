// The improved mode's tuning estimate: a peak's deviation from the nearest semitone, the
// circular mean of several near half a semitone, the weighting by peak height over the
// frames of a run, the pull towards standard tuning, which peaks count, the quantised
// offset and what observe says about it.
#include "engine/improved/tuning_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace tonalyx {
namespace {

// The default design at 44100 Hz: a 2048-point window after decimation by 8, bins up to 1760 Hz.
constexpr double binWidth = 5512.5 / 2048;
constexpr int32_t binCount = 654;

// Prior and quantum 0 unless a test is about them: the estimate is then the bare circular mean.
ImprovedValues design(double prior = 0.0, double quantum = 0.0, double rangeDb = 40.0) {
    ImprovedValues values;
    values.set(ImprovedParam::improved_TuningPrior, prior);
    values.set(ImprovedParam::improved_TuningQuantum, quantum);
    values.set(ImprovedParam::improved_TuningRange, rangeDb);
    return values;
}

double pitch(int note, double cents) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0 + cents / 1200.0);
}

struct Peak {
    int note;
    double cents;
    double height;
};

// Each peak over three bins whose log magnitudes lie on a parabola (a Gaussian of one bin's
// width) centred on its frequency, so that interpolation on log magnitude finds the peak's
// frequency and height exactly; every other bin stays zero, so no flank is a peak of its own.
std::vector<double> spectrum(const std::vector<Peak>& peaks) {
    std::vector<double> m(static_cast<size_t>(binCount), 0.0);
    for (const Peak& p : peaks) {
        const double centre = pitch(p.note, p.cents) / binWidth;
        const long k = std::lround(centre);
        for (long j = k - 1; j <= k + 1; ++j) {
            const double d = static_cast<double>(j) - centre;
            m[static_cast<size_t>(j)] = p.height * std::exp(-0.5 * d * d);
        }
    }
    return m;
}

// The height-weighted circular mean of the peaks' deviations, in semitones.
double circularMean(const std::vector<Peak>& peaks) {
    std::complex<double> sum;
    for (const Peak& p : peaks)
        sum += std::polar(p.height, 2 * std::numbers::pi * p.cents / 100.0);
    return std::arg(sum) / (2 * std::numbers::pi);
}

TEST(TuningEstimator, APeakGivesItsDeviationFromTheNearestEqualTemperedSemitone) {
    struct Case {
        int note;
        double cents;
    };
    // Low, middle and high notes, sharp and flat, on and between bins, up to a hair from
    // half a semitone either way.
    for (const Case& c : {Case{69, 30}, Case{69, -30}, Case{45, 12}, Case{60, -7.5}, Case{76, 49},
                          Case{76, -49}, Case{88, 45}, Case{50, -45}, Case{57, 0.5}, Case{64, 23.4}}) {
        SCOPED_TRACE(testing::Message() << "MIDI " << c.note << ", " << c.cents << " cents");
        TuningEstimator tuning;
        tuning.prepare(binWidth, binCount, design());
        EXPECT_TRUE(tuning.observe(spectrum({{c.note, c.cents, 1.0}}).data()));
        EXPECT_NEAR(tuning.offset(), c.cents / 100.0, 1e-9);
        EXPECT_EQ(tuning.frames(), 1);
    }
}

TEST(TuningEstimator, PeaksOfOneFrameAverageOnTheCircleWeightedByHeight) {
    struct Case {
        const char* what;
        std::vector<Peak> peaks;
        double expected;
    };
    const std::vector<Case> cases = {
        {"one tuning, several notes", {{45, 20, 1.0}, {60, 20, 0.5}, {79, 20, 2.0}}, 0.20},
        // 47 cents sharp and 49 flat of the next note are 47 and 51 cents sharp: the mean is
        // 49 cents, where a mean of the deviations as numbers would give -1.
        {"either side of half a semitone", {{57, 47, 1.0}, {72, -49, 1.0}}, 0.49},
        {"either side, the flat one further", {{57, 49, 1.0}, {72, -47, 1.0}}, -0.49},
        {"heights weigh", {{60, 10, 3.0}, {67, 30, 1.0}}, circularMean({{60, 10, 3.0}, {67, 30, 1.0}})},
        {"a tall peak just past half a semitone",
         {{52, 48, 1.0}, {64, -48, 3.0}},
         circularMean({{52, 48, 1.0}, {64, -48, 3.0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuningEstimator tuning;
        tuning.prepare(binWidth, binCount, design());
        EXPECT_TRUE(tuning.observe(spectrum(c.peaks).data()));
        EXPECT_NEAR(tuning.offset(), c.expected, 1e-9);
    }
    // The weighted case by hand: 3 e^(i 0.2 pi) + e^(i 0.6 pi).
    const double re = 3 * std::cos(0.2 * std::numbers::pi) + std::cos(0.6 * std::numbers::pi);
    const double im = 3 * std::sin(0.2 * std::numbers::pi) + std::sin(0.6 * std::numbers::pi);
    EXPECT_NEAR(cases[3].expected, std::atan2(im, re) / (2 * std::numbers::pi), 1e-12);
    EXPECT_GT(cases[4].expected, -0.5);
    EXPECT_LT(cases[4].expected, -0.47); // the taller peak's side of the wrap
}

TEST(TuningEstimator, TheRunningMeanWeighsEveryPeakOfEveryFrameAlike) {
    // A tall frame and a low one weigh as one frame with both peaks, whatever their order.
    const std::vector<std::vector<Peak>> frames = {
        {{69, 10, 4.0}}, {{62, 40, 1.0}, {74, 40, 1.0}}, {}, {{55, -20, 2.0}}};
    TuningEstimator tuning;
    tuning.prepare(binWidth, binCount, design());
    std::vector<Peak> seen;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        seen.insert(seen.end(), frames[i].begin(), frames[i].end());
        // Without peaks and without the pull, a frame changes nothing.
        EXPECT_EQ(tuning.observe(spectrum(frames[i]).data()), !frames[i].empty());
        EXPECT_NEAR(tuning.offset(), circularMean(seen), 1e-9);
        EXPECT_EQ(tuning.frames(), static_cast<int32_t>(i) + 1);
    }
}

TEST(TuningEstimator, ThePullTowardsStandardTuningIsWorthPriorTimesAFramesMeanHeight) {
    // The same peak a quarter semitone sharp, frame after frame: Z = n h i and the pull
    // prior n h / n, so the offset is atan(n / prior) / 2 pi.
    struct Case {
        double prior;
        int frames;
        double expected;
    };
    for (const Case& c : {Case{1, 1, 0.125}, Case{1, 2, std::atan(2.0) / (2 * std::numbers::pi)},
                          Case{1, 3, std::atan(3.0) / (2 * std::numbers::pi)}, Case{2, 2, 0.125},
                          Case{4, 1, std::atan(0.25) / (2 * std::numbers::pi)}}) {
        SCOPED_TRACE(testing::Message() << "prior " << c.prior << ", " << c.frames << " frames");
        TuningEstimator tuning;
        tuning.prepare(binWidth, binCount, design(c.prior));
        const std::vector<double> m = spectrum({{69, 25, 0.3}});
        for (int i = 0; i < c.frames; ++i)
            EXPECT_TRUE(tuning.observe(m.data())) << i;
        EXPECT_NEAR(tuning.offset(), c.expected, 1e-9);
    }
}

TEST(TuningEstimator, OnlyPeaksInTheTuningRangeAndCloseToTheStrongestCount) {
    struct Case {
        const char* what;
        double rangeDb;
        std::vector<Peak> counted;
        std::vector<Peak> ignored;
    };
    const std::vector<Case> cases = {
        // 40 dB: a peak counts down to a hundredth of the strongest bin.
        {"a peak 48 dB down", 40, {{69, 20, 1.0}}, {{72, -30, 0.004}}},
        {"a peak 26 dB down", 40, {{69, 20, 1.0}, {72, -30, 0.05}}, {}},
        {"the same peak with a 20 dB range", 20, {{69, 20, 1.0}}, {{72, -30, 0.05}}},
        // Below 80 Hz and above 1700 Hz: neither counted nor raising the floor for the rest.
        {"a tall peak below the range", 40, {{69, 20, 1.0}}, {{38, 40, 1000.0}}},
        {"a tall peak above the range", 40, {{69, 20, 1.0}}, {{93, -20, 1000.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Peak> all = c.counted;
        all.insert(all.end(), c.ignored.begin(), c.ignored.end());
        TuningEstimator tuning;
        tuning.prepare(binWidth, binCount, design(0, 0, c.rangeDb));
        EXPECT_TRUE(tuning.observe(spectrum(all).data()));
        EXPECT_NEAR(tuning.offset(), circularMean(c.counted), 1e-9);
    }

    // Only peaks out of range: nothing to go on, the offset stays at standard tuning.
    TuningEstimator tuning;
    tuning.prepare(binWidth, binCount, design());
    EXPECT_FALSE(tuning.observe(spectrum({{38, 40, 1.0}, {93, -20, 1.0}}).data()));
    EXPECT_EQ(tuning.offset(), 0.0);
    EXPECT_EQ(tuning.frames(), 1);
}

TEST(TuningEstimator, TheOffsetIsQuantisedAndObserveSaysWhetherItChanged) {
    struct Step {
        std::vector<Peak> peaks;
        bool changed;
        double offset;
    };
    struct Case {
        const char* what;
        double quantum;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"hundredths",
         0.01,
         {{{}, false, 0.0},                   // silence before any peak
          {{{69, 23.4, 1.0}}, true, 0.23},    // 0.234
          {{{64, 23.2, 1.0}}, false, 0.23},   // 0.233: still 0.23
          {{}, false, 0.23},                  // silence
          {{{60, 0.4, 2.0}}, true, 0.12},     // 0.118, the mean of 0.234, 0.232 and twice 0.004
          {{{60, 0.4, 1000.0}}, true, 0.0}}}, // 0.0043: standard tuning once more
        {"twentieths", 0.05, {{{{69, 23.4, 1.0}}, true, 0.25}, {{{69, 15, 1.0}}, true, 0.2}}},
        {"tenths, flat", 0.1, {{{{69, -23.4, 1.0}}, true, -0.2}, {{{69, -20, 1.0}}, false, -0.2}}},
        {"a peak in tune", 0.01, {{{{69, 0, 1.0}}, false, 0.0}, {{{69, 0.3, 1.0}}, false, 0.0}}},
    };
    for (const Case& c : cases) {
        TuningEstimator tuning;
        tuning.prepare(binWidth, binCount, design(0, c.quantum));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << c.what << ", frame " << i);
            EXPECT_EQ(tuning.observe(spectrum(c.steps[i].peaks).data()), c.steps[i].changed);
            EXPECT_NEAR(tuning.offset(), c.steps[i].offset, 1e-12);
        }
    }
}

TEST(TuningEstimator, AnEmptyRangeCountsNoFrameAndPrepareStartsAgain) {
    const std::vector<double> m = spectrum({{69, 30, 1.0}});
    ImprovedValues upsideDown = design();
    upsideDown.set(ImprovedParam::improved_TuningLowest, 1000);
    upsideDown.set(ImprovedParam::improved_TuningHighest, 500);
    TuningEstimator tuning;
    tuning.prepare(binWidth, binCount, upsideDown);
    EXPECT_FALSE(tuning.observe(m.data()));
    EXPECT_EQ(tuning.frames(), 0);
    EXPECT_EQ(tuning.offset(), 0.0);

    // A run's sums do not carry into the next.
    tuning.prepare(binWidth, binCount, design());
    ASSERT_TRUE(tuning.observe(m.data()));
    ASSERT_NEAR(tuning.offset(), 0.30, 1e-9);
    tuning.prepare(binWidth, binCount, design());
    EXPECT_EQ(tuning.offset(), 0.0);
    EXPECT_EQ(tuning.frames(), 0);
    EXPECT_TRUE(tuning.observe(spectrum({{69, -10, 0.01}}).data()));
    EXPECT_NEAR(tuning.offset(), -0.10, 1e-9);
}

} // namespace
} // namespace tonalyx
