// The block transform: sample widths, channel folds, the karaoke fold, 24-bit sign,
// the Hann window, and the fused fold-window-FFTW pass against the reference transform.
#include "engine/block_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "engine/fft.h"
#include "engine/session_state.h"

using namespace tonalyx;

namespace {

// Packs sample values into little-endian PCM bytes, hands them to a BlockTransform and checks what
// comes out at two stages. convertBlock gives the folded samples as real and imaginary pairs
// without the window, and transformBlock gives the spectrum. The transform has to be prepared with
// length, channels, bits and karaoke flag before either call, and the block must hold length x
// channels samples of that width. The folds are compared exactly, the spectrum within a tolerance
// against fftForward.
void put16(std::vector<uint8_t>& b, int32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Keeps the low 24 bits of the two's complement value, lowest byte first: -5 becomes FB FF FF.
// Values outside -8388608 .. 8388607 would lose their upper bits.
void put24(std::vector<uint8_t>& b, int32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
}

class BlockTransformTest : public ::testing::Test {
protected:
    SessionState session;
    BlockTransform transform;
};

// The frame needs at least as many values as there are channels, since the test reads one per
// channel without a check.
struct FoldCase {
    int bits;
    int channels;
    bool karaoke;
    std::vector<int32_t> frame; // sample values of frame 0
    double expected;
};

class FoldOfFirstFrame : public BlockTransformTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldOfFirstFrame, GivesTheSpecifiedValue) {
    const FoldCase& c = GetParam();
    // The fold is part of the set-up, as the rest of the format.
    transform.prepare(16384, c.channels, c.bits, c.karaoke);
    const int n = transform.length();
    std::vector<uint8_t> block;
    for (int k = 0; k < n; ++k)
        for (int ch = 0; ch < c.channels; ++ch) {
            // Only frame 0 holds the case's values. The others cycle through -300 .. 300, so a
            // fold that mixes in samples of a neighbouring frame is likely to miss the expected
            // value.
            const int32_t v = k == 0 ? c.frame[ch] : (k % 7) * 100 - 300;
            c.bits == 16 ? put16(block, v) : put24(block, v);
        }
    ASSERT_EQ(block.size(), static_cast<size_t>(c.bits / 8 * c.channels * n));
    // Filled with 123 so that the check for zero imaginary parts fails if convertBlock leaves them
    // unwritten.
    std::vector<double> converted(2 * static_cast<size_t>(n), 123.0);
    transform.convertBlock(block.data(), converted.data());
    // Exact comparison is right here, because the expected folds are whole numbers that a double
    // holds without rounding.
    EXPECT_EQ(converted[0], c.expected);
    for (int k = 0; k < n; ++k)
        ASSERT_EQ(converted[2 * k + 1], 0.0) << k;
}

// The plain fold is L + R. The karaoke fold is L - R / 2 with the half cut towards zero: for 1000
// and -3 the half is -1, giving 1001, and for 100 and -7 it is -3, giving 103. Mono ignores the
// flag. With six channels only the first two count, so 10 and 20 give 30, or 10 - 10 = 0 with
// karaoke.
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

TEST_F(BlockTransformTest, TwentyFourBitBytesReadAsSigned) {
    transform.prepare(16384, 1, 24, false);
    std::vector<uint8_t> block(3 * static_cast<size_t>(transform.length()), 0);
    // Three samples, lowest byte first: 7FFFFF is the largest value, 800000 the smallest and
    // FFFFFF is -1. They land in elements 0, 2 and 4, as the odd elements are imaginary parts.
    const uint8_t top[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF};
    std::memcpy(block.data(), top, sizeof top);
    std::vector<double> converted(2 * static_cast<size_t>(transform.length()));
    transform.convertBlock(block.data(), converted.data());
    EXPECT_EQ(converted[0], 8388607.0);
    EXPECT_EQ(converted[2], -8388608.0);
    EXPECT_EQ(converted[4], -1.0);
}

TEST_F(BlockTransformTest, KaraokeFoldWeighsCentreLeftAndRight) {
    transform.prepare(16384, 2, 16, true);
    std::vector<uint8_t> block;
    const int32_t frames[][2] = {{1000, 1000}, {1000, 0}, {0, 1000}};
    for (int k = 0; k < transform.length(); ++k) {
        put16(block, k < 3 ? frames[k][0] : 0);
        put16(block, k < 3 ? frames[k][1] : 0);
    }
    std::vector<double> converted(2 * static_cast<size_t>(transform.length()));
    transform.convertBlock(block.data(), converted.data());
    EXPECT_EQ(converted[0], 500.0);  // centre: s/2 instead of 2s
    EXPECT_EQ(converted[2], 1000.0); // left only: full level
    EXPECT_EQ(converted[4], -500.0); // right only: minus half level
}

// An unprepared transform reports -1 channels but 0 for length and bits, so the channel count
// can't be tested against 0 to find out whether prepare has run.
TEST_F(BlockTransformTest, FormatBeforeAndAfterPreparing) {
    EXPECT_EQ(transform.length(), 0);
    EXPECT_EQ(transform.channels(), -1);
    EXPECT_EQ(transform.bitsPerSample(), 0);
    EXPECT_TRUE(transform.window().empty());
    transform.prepare(4096, 2, 24, false);
    EXPECT_EQ(transform.length(), 4096);
    EXPECT_EQ(transform.channels(), 2);
    EXPECT_EQ(transform.bitsPerSample(), 24);
}

// The formula (1 - cos(2 pi k / n)) / 2 would give 0, 0.5, 1, 0.5; the last element is set to 0
// instead, which is easy to see at this length. Element 1 is compared with a small tolerance
// because the cosine of pi / 2 is not exactly 0 in floating point.
TEST_F(BlockTransformTest, HannWindowOfLengthFourIsZeroHalfOneZero) {
    transform.prepare(4, 1, 16, false);
    const std::vector<double>& window = transform.window();
    ASSERT_EQ(window.size(), 4u);
    EXPECT_EQ(window[0], 0.0);
    EXPECT_DOUBLE_EQ(window[1], 0.5);
    EXPECT_EQ(window[2], 1.0);
    EXPECT_EQ(window[3], 0.0);
}

TEST_F(BlockTransformTest, HannWindowIsRebuiltOnlyWhenTheLengthChanges) {
    transform.prepare(16384, 2, 16, false);
    // Taken to see whether the buffer is kept when only channels and bits change. It must not be
    // used after the later change to length 8, which may move the storage.
    const double* storage = transform.window().data();
    EXPECT_EQ(transform.window()[8192], 1.0);
    EXPECT_EQ(transform.window()[16383], 0.0);
    EXPECT_DOUBLE_EQ(transform.window()[1], (1 - std::cos(2 * 3.141592653589793 / 16384)) * 0.5);
    transform.prepare(16384, 1, 24, false);
    EXPECT_EQ(transform.window().data(), storage);
    transform.prepare(8, 2, 16, false);
    EXPECT_EQ(transform.window().size(), 8u);
}

// Random 16-bit stereo frames: their L + R fold spans -65536 .. 65534.
std::vector<uint8_t> randomStereoBlock(int n, unsigned seed) {
    std::mt19937 generator(seed);
    // Draws from the full 16-bit range. The same seed gives the same block within one build, but
    // the standard leaves this distribution's sequence to the library, so no test should rely on
    // particular values.
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<uint8_t> block;
    for (int k = 0; k < 2 * n; ++k)
        put16(block, sample(generator));
    return block;
}

class AgainstReference : public BlockTransformTest, public ::testing::WithParamInterface<int> {};

// Builds the expected spectrum step by step from convertBlock, window and fftForward, and compares
// it with the single pass of transformBlock.
TEST_P(AgainstReference, WholeSpectrumEqualsFftForwardOfTheWindowedFold) {
    const int n = GetParam();
    transform.prepare(n, 2, 16, false);
    ASSERT_EQ(transform.length(), n);
    const std::vector<uint8_t> block = randomStereoBlock(n, 5);

    std::vector<double> reference(2 * static_cast<size_t>(n), 0.0);
    transform.convertBlock(block.data(), reference.data());
    for (int k = 0; k < n; ++k) {
        // Only the real part needs the window, since convertBlock leaves the imaginary parts at 0.
        reference[2 * k] *= transform.window()[k];
        EXPECT_EQ(transform.window()[k],
                  k == n - 1 ? 0.0 : (1 - std::cos(2 * std::numbers::pi * k / n)) * 0.5);
    }
    fftForward(reference.data(), n);
    transform.transformBlock(block.data());

    // Rounding errors grow with the size of the spectrum, so the tolerance is relative to its
    // largest element. Starting at 1 keeps it from vanishing for a near-silent block.
    double scale = 1.0;
    for (double v : reference)
        scale = std::max(scale, std::fabs(v));
    std::vector<double> spectrum(2 * static_cast<size_t>(n));
    transform.fullSpectrum(spectrum.data());
    // n + 2 doubles are n / 2 + 1 complex bins: for n = 4, bins 0 to 2 in 6 doubles. A real
    // input's remaining bins are conjugates of these, and fullSpectrum delivers all n bins in 2n
    // doubles.
    ASSERT_EQ(transform.spectrumSize(), static_cast<size_t>(n) + 2);
    for (int i = 0; i < n + 2; ++i)
        ASSERT_EQ(spectrum[i], transform.spectrum()[i]) << "element " << i;
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_NEAR(spectrum[i], reference[i], scale * 1e-12) << "n=" << n << " element " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, AgainstReference, ::testing::Values(4, 1024, 4096, 16384));

TEST(BlockTransform, SameInputGivesBitIdenticalOutput) {
    const int n = 16384;
    SessionState session;
    BlockTransform a, b;
    a.prepare(n, 2, 16, false);
    b.prepare(n, 2, 16, false);
    const std::vector<uint8_t> block = randomStereoBlock(n, 37);
    a.transformBlock(block.data());
    b.transformBlock(block.data());
    // Copied out of the transform, because the calls to a.transformBlock below give it new
    // results.
    const std::vector<double> first(a.spectrum(), a.spectrum() + a.spectrumSize());
    const std::vector<double> second(b.spectrum(), b.spectrum() + b.spectrumSize());
    EXPECT_EQ(first, second);
    // Again with the same transform: nothing of the last block stays behind.
    a.transformBlock(randomStereoBlock(n, 38).data());
    // A different block went through in between, so equality with the first result shows that the
    // output depends on the current block alone.
    a.transformBlock(block.data());
    EXPECT_EQ(std::vector<double>(a.spectrum(), a.spectrum() + a.spectrumSize()), first);
}

} // namespace
