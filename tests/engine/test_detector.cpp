// The Detector as a pipeline: the checks of its set-up, the block length and bin width
// at every rate, the per-run state, and no allocation per block.
#include "engine/detector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "support/wav_writer.h"

using namespace tonalyx;

namespace {
// Every allocation of this test program through operator new, counted.
std::atomic<long> allocations{0};
} // namespace

// GCC takes these replacements for a mismatched pair where new is inlined into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

ParameterRequest builtIn() {
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    request.folder = "/nonexistent-folder";
    return request;
}

MediaTime at(uint32_t sample) {
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = sample;
    return position;
}

class DetectorSetUp : public ::testing::Test {
protected:
    SessionState session;
};

class RefusedWidth : public DetectorSetUp, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedWidth, FailsBeforeAnyParameterIsLoaded) {
    Detector detector(session, builtIn());
    try {
        detector.setUp(44100, 2, GetParam());
        FAIL() << "accepted " << GetParam() << " bits";
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "Detector: invalid bits per sample");
    }
    EXPECT_EQ(detector.parameters().source(), ParameterSource::Default);
    EXPECT_TRUE(detector.parameters().values().empty());
    EXPECT_EQ(detector.sampleRate(), -1);
    EXPECT_EQ(detector.fftLength(), 0);
    EXPECT_EQ(detector.blockTransform().bitsPerSample(), 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, RefusedWidth, ::testing::Values(0, 8, 20, 32));

TEST_F(DetectorSetUp, NoChannelsOrNoRateIsAClearError) {
    Detector detector(session, builtIn());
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
    EXPECT_TRUE(detector.parameters().values().empty());
}

struct LengthCase {
    int rate;
    int32_t n;
    double binWidth;
};

class BlockLength : public DetectorSetUp, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(BlockLength, BuiltInLengthAtEveryRate) {
    const LengthCase& c = GetParam();
    Detector detector(session, builtIn());
    detector.setUp(c.rate, 2, 16);
    EXPECT_EQ(session.blockSizeSetting, 16384);
    EXPECT_EQ(detector.fftLength(), c.n);
    EXPECT_EQ(detector.blockTransform().length(), c.n);
    EXPECT_EQ(detector.noteEnergies().binWidth(), c.binWidth);
    EXPECT_EQ(detector.sampleRate(), c.rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockLength,
                         ::testing::Values(LengthCase{44100, 16384, 2.691650390625},
                                           LengthCase{48000, 16384, 2.9296875},
                                           LengthCase{22050, 16384, 1.3458251953125},
                                           LengthCase{96000, 16384, 5.859375}));

TEST_F(DetectorSetUp, LengthWithoutASettingIsTheDefault) {
    session.blockSizeSetting = 0;
    Detector detector(session, builtIn());
    detector.setUp(44100, 1, 16);
    EXPECT_EQ(session.blockSizeSetting, 16384);
    EXPECT_EQ(detector.fftLength(), 16384);
}

TEST_F(DetectorSetUp, SetUpResetsRunState) {
    Detector detector(session, builtIn());
    EXPECT_EQ(detector.noteEnergies().tuningInterval(), 0);
    EXPECT_EQ(detector.noteEnergies().table().rows.size(), 73u);
    EXPECT_EQ(detector.blockCount(), 0);

    // A first run leaves blocks, a key and a tuning note behind ...
    detector.setUp(48000, 1, 16);
    const auto samples =
        wavtest::toSamples(wavtest::chord(48000, {60, 64, 67}, 12 * 16384 / 48000.0, 0.3), 16);
    const auto bytes = wavtest::pcmBytes(samples, 16);
    for (int b = 0; b < 11; ++b) {
        DetectionResult result;
        detector.analyseBlock(bytes.data() + 2 * 16384 * b, at(16384u * b), result);
    }
    ASSERT_EQ(detector.blockCount(), 11);
    ASSERT_NE(detector.keyDetector().evaluations(), 0);
    ASSERT_EQ(detector.keyDetector().currentKey(), 0);

    // ... and the next set-up starts the run over.
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.blockCount(), 0);
    EXPECT_EQ(detector.noteEnergies().tuningNote(), -1);
    EXPECT_EQ(detector.noteEnergies().tuningInterval(), 10);
    EXPECT_EQ(detector.noteEnergies().tuningThreshold(), 0.005);
    EXPECT_EQ(detector.noteEnergies().tuningStep(), 0.05);
    EXPECT_EQ(detector.noteEnergies().tuningOffset(), session.presetTuning);
    EXPECT_EQ(detector.keyDetector().period(), 44100);
    EXPECT_EQ(detector.keyDetector().noteTable(), &detector.noteEnergies().table());
    EXPECT_EQ(detector.keyDetector().evaluations(), 0);
    EXPECT_EQ(detector.keyDetector().currentKey(), -1);
    EXPECT_EQ(detector.sampleRate(), 44100);
    EXPECT_EQ(detector.blockTransform().channels(), 2);
    EXPECT_EQ(detector.blockTransform().bitsPerSample(), 16);

    // The first block of the new run is block 0 and its note list has no key bias.
    DetectionResult result;
    std::vector<uint8_t> silence(4 * 16384, 0);
    detector.analyseBlock(silence.data(), at(0), result);
    EXPECT_EQ(result.blockNumber, 0);
    EXPECT_EQ(result.sampleRate, 44100);
}

TEST_F(DetectorSetUp, BlockBeforeSetUpIsAClearError) {
    Detector detector(session, builtIn());
    const uint8_t bytes[4] = {};
    DetectionResult result;
    try {
        detector.analyseBlock(bytes, at(0), result);
        FAIL();
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "Detector: block analysed before set-up");
    }
    EXPECT_EQ(detector.blockCount(), 0);
    detector.setUp(44100, 1, 16);
    EXPECT_THROW(detector.analyseBlock(nullptr, at(0), result), TextException);
    EXPECT_EQ(detector.blockCount(), 0);
}

TEST_F(DetectorSetUp, ABlockIntoAReusedResultAllocatesNothing) {
    Detector detector(session, builtIn());
    detector.setUp(44100, 2, 16);
    const int n = detector.fftLength();
    const wavtest::Signal left = wavtest::chord(44100, {60, 64, 67, 71}, 6.0 * n / 44100, 0.2);
    const wavtest::Bytes bytes = wavtest::pcmBytes(wavtest::toStereo(left, left, 16), 16);
    DetectionResult result;
    detector.analyseBlock(bytes.data(), at(0), result); // the result's lists get their room
    const long before = allocations.load();
    for (int b = 1; b < 6; ++b)
        detector.analyseBlock(bytes.data() + 4 * static_cast<size_t>(n) * b, at(static_cast<uint32_t>(b * n)),
                              result);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(detector.blockCount(), 6);
    EXPECT_FALSE(result.chords.empty());
}

} // namespace
