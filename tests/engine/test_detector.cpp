// Detector set-up and block conversion: sample widths, channel folds, karaoke fold,
// 24-bit sign, the Hann window, block length and bin width.
#include "engine/detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/detection_result.h"
#include "core/errors.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

class DetectorSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        options.paramSource = static_cast<int32_t>(ParameterSource::BuiltIn);
        options.workFolder = "/nonexistent-folder";
        blockSizeSetting = 20000;
        karaokeFold = false;
    }
    void TearDown() override { karaokeFold = false; }

    RunOptions options;
};

void put16(std::vector<uint8_t>& b, int32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put24(std::vector<uint8_t>& b, int32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
}

struct FoldCase {
    int bits;
    int channels;
    bool karaoke;
    std::vector<int32_t> frame; // sample values of frame 0
    double expected;
};

class FoldOfFirstFrame : public DetectorSetUp, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldOfFirstFrame, GivesTheSpecifiedValue) {
    const FoldCase& c = GetParam();
    Detector detector(&options);
    detector.setUp(44100, c.channels, c.bits);
    karaokeFold = c.karaoke;
    const int n = detector.fftLength;
    std::vector<uint8_t> block;
    for (int k = 0; k < n; ++k)
        for (int ch = 0; ch < c.channels; ++ch) {
            const int32_t v = k == 0 ? c.frame[ch] : (k % 7) * 100 - 300;
            c.bits == 16 ? put16(block, v) : put24(block, v);
        }
    ASSERT_EQ(block.size(), static_cast<size_t>(c.bits / 8 * c.channels * n));
    std::fill(detector.spectrum.begin(), detector.spectrum.end(), 123.0);
    detector.convertBlock(block.data());
    EXPECT_EQ(detector.spectrum[0], c.expected);
    for (int k = 0; k < n; ++k)
        ASSERT_EQ(detector.spectrum[2 * k + 1], 0.0) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FoldOfFirstFrame,
    ::testing::Values(
        FoldCase{16, 2, false, {1000, -3}, 997.0}, FoldCase{16, 2, true, {1000, -3}, 1001.0},
        FoldCase{16, 2, false, {-32768, -32768}, -65536.0}, FoldCase{16, 2, true, {-32768, -32768}, -16384.0},
        FoldCase{16, 2, false, {32767, 32767}, 65534.0}, FoldCase{16, 1, false, {-1234}, -1234.0},
        FoldCase{16, 1, true, {-1234}, -1234.0}, FoldCase{24, 1, false, {8388607}, 8388607.0},
        FoldCase{24, 1, false, {-8388608}, -8388608.0}, FoldCase{24, 1, false, {-5}, -5.0},
        FoldCase{24, 2, false, {8388607, -8388608}, -1.0}, FoldCase{24, 2, true, {100, -7}, 103.0},
        FoldCase{16, 6, false, {10, 20, 1000, 1000, 1000, 1000}, 30.0},
        FoldCase{24, 6, true, {10, 20, 1000, 1000, 1000, 1000}, 0.0}));

TEST_F(DetectorSetUp, TwentyFourBitBytesReadAsSigned) {
    Detector detector(&options);
    detector.setUp(44100, 1, 24);
    std::vector<uint8_t> block(3 * static_cast<size_t>(detector.fftLength), 0);
    const uint8_t top[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF};
    std::memcpy(block.data(), top, sizeof top);
    detector.convertBlock(block.data());
    EXPECT_EQ(detector.spectrum[0], 8388607.0);
    EXPECT_EQ(detector.spectrum[2], -8388608.0);
    EXPECT_EQ(detector.spectrum[4], -1.0);
}

TEST_F(DetectorSetUp, KaraokeFoldWeighsCentreLeftAndRight) {
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    karaokeFold = true;
    std::vector<uint8_t> block;
    const int32_t frames[][2] = {{1000, 1000}, {1000, 0}, {0, 1000}};
    for (int k = 0; k < detector.fftLength; ++k) {
        put16(block, k < 3 ? frames[k][0] : 0);
        put16(block, k < 3 ? frames[k][1] : 0);
    }
    detector.convertBlock(block.data());
    EXPECT_EQ(detector.spectrum[0], 500.0);  // centre: s/2 instead of 2s
    EXPECT_EQ(detector.spectrum[2], 1000.0); // left only: full level
    EXPECT_EQ(detector.spectrum[4], -500.0); // right only: minus half level
}

class RefusedWidth : public DetectorSetUp, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedWidth, FailsBeforeAnyParameterIsLoaded) {
    Detector detector(&options);
    try {
        detector.setUp(44100, 2, GetParam());
        FAIL() << "accepted " << GetParam() << " bits";
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "Detector: invalid bits per sample");
    }
    EXPECT_EQ(detector.parameterSource, ParameterSource::Default);
    EXPECT_TRUE(detector.parameterMap.empty());
    EXPECT_EQ(detector.sampleRate, -1);
    EXPECT_EQ(detector.bitsPerSample, 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, RefusedWidth, ::testing::Values(0, 8, 20, 32));

TEST_F(DetectorSetUp, NoChannelsOrNoRateIsAClearError) {
    Detector detector(&options);
    EXPECT_THROW(
        {
            try {
                detector.setUp(44100, 0, 16);
            } catch (const TextException& e) {
                EXPECT_STREQ(e.what(), "Detector: invalid channel count");
                throw;
            }
        },
        TextException);
    EXPECT_THROW(
        {
            try {
                detector.setUp(0, 2, 16);
            } catch (const TextException& e) {
                EXPECT_STREQ(e.what(), "Detector: invalid sample rate");
                throw;
            }
        },
        TextException);
    EXPECT_TRUE(detector.parameterMap.empty());
}

TEST_F(DetectorSetUp, WithoutRunOptionsTheLoadFails) {
    Detector detector(nullptr);
    try {
        detector.setUp(44100, 2, 16);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Detector: bad initialization (2)");
    }
}

struct LengthCase {
    int rate;
    int32_t n;
    double binWidth;
};

class BlockLength : public DetectorSetUp, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(BlockLength, BuiltInLengthAtEveryRate) {
    const LengthCase& c = GetParam();
    Detector detector(&options);
    detector.setUp(c.rate, 2, 16);
    EXPECT_EQ(blockSizeSetting, 16384);
    EXPECT_EQ(detector.fftLength, c.n);
    EXPECT_EQ(detector.spectrum.size(), 2 * static_cast<size_t>(c.n));
    EXPECT_EQ(detector.binWidth, c.binWidth);
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockLength,
                         ::testing::Values(LengthCase{44100, 16384, 2.691650390625},
                                           LengthCase{48000, 16384, 2.9296875},
                                           LengthCase{22050, 16384, 1.3458251953125},
                                           LengthCase{96000, 16384, 5.859375}));

TEST_F(DetectorSetUp, SetUpResetsRunState) {
    Detector detector(&options);
    EXPECT_EQ(detector.tuningInterval, 0);
    EXPECT_EQ(detector.noteTable.rows.size(), 73u);
    detector.blockCount = 7;
    detector.currentKey = 3;
    detector.tuningNote = 12;
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.blockCount, 0);
    EXPECT_EQ(detector.currentKey, -1);
    EXPECT_EQ(detector.tuningNote, -1);
    EXPECT_EQ(detector.tuningInterval, 10);
    EXPECT_EQ(detector.tuningThreshold, 0.005);
    EXPECT_EQ(detector.tuningStep, 0.05);
    EXPECT_EQ(detector.tuningOffset, presetTuning);
    EXPECT_EQ(detector.keyDetector.period, 44100);
    EXPECT_EQ(detector.keyDetector.noteTable, &detector.noteTable);
    EXPECT_EQ(detector.sampleRate, 44100);
    EXPECT_EQ(detector.channels, 2);
    EXPECT_EQ(detector.bitsPerSample, 16);
}

TEST_F(DetectorSetUp, BlockBeforeSetUpIsAClearError) {
    Detector detector(&options);
    const uint8_t bytes[4] = {};
    MediaTime position;
    DetectionResult result;
    try {
        detector.analyseBlock(bytes, position, result);
        FAIL();
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "Detector: block analysed before set-up");
    }
    EXPECT_EQ(detector.blockCount, 0);
}

TEST(HannWindow, LengthFourIsZeroHalfOneZero) {
    prepareHannWindow(4);
    ASSERT_EQ(hannWindow.size(), 4u);
    EXPECT_EQ(hannWindow[0], 0.0);
    EXPECT_DOUBLE_EQ(hannWindow[1], 0.5);
    EXPECT_EQ(hannWindow[2], 1.0);
    EXPECT_EQ(hannWindow[3], 0.0);
}

TEST(HannWindow, RebuiltOnlyWhenTheLengthChanges) {
    prepareHannWindow(16384);
    const double* storage = hannWindow.data();
    EXPECT_EQ(hannWindow[8192], 1.0);
    EXPECT_EQ(hannWindow[16383], 0.0);
    EXPECT_DOUBLE_EQ(hannWindow[1], (1 - std::cos(2 * 3.141592653589793 / 16384)) * 0.5);
    prepareHannWindow(16384);
    EXPECT_EQ(hannWindow.data(), storage);
    prepareHannWindow(8);
    EXPECT_EQ(hannWindow.size(), 8u);
}

} // namespace
