// The capture device over a scripted backend: samples delivered in any period sizes
// come out as whole chunks, byte for byte and in order; a reader that does not keep up
// loses the newest samples, counted, never the order; a stream without samples gives
// silence; the device opens again after a close with nothing left over.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "audio/input_devices.h"
#include "audio/wave_in.h"
#include "core/errors.h"
#include "support/scripted_capture.h"

namespace {

// Builds interleaved 16-bit PCM: 2 channels of 2 bytes give a blockAlign of 4, and 44100 frames a
// second give 176400 bytes a second. The tests below write this frame size as a plain "* 4". A
// test that needs another format changes its own copy.
WaveFormat stereo16(uint32_t rate = 44100) {
    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = 2;
    format.samplesPerSec = rate;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = rate * 4;
    return format;
}

// Frames whose bytes count up, so that any lost, doubled or reordered byte shows.
std::vector<uint8_t> countingFrames(uint32_t frames, uint32_t start = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
    // The division by 251 breaks the 256-byte cycle that multiplying by 7 alone would have:
    // position 0 gives 0, but position 256 gives 1792 + 1, stored as 1. Counting from start * 4
    // lets a second call carry on the same stream, so start 1 begins with 28, the byte that start
    // 0 puts at index 4.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((start * 4 + i) * 7 + (start * 4 + i) / 251);
    return bytes;
}

// Drains the full chunks without waiting: take(0) gives null once none is ready, which ends the
// loop. Frames of an unfinished chunk stay behind in the device.
std::vector<uint8_t> readAll(WaveIn& input) {
    std::vector<uint8_t> got;
    while (const uint8_t* chunk = input.take(0)) {
        // The bytes are copied out before release, because after it the capture may write into
        // that chunk again. The length follows frameBytes, so this works for mono as well as
        // stereo.
        got.insert(got.end(), chunk, chunk + WaveIn::chunkFrames * input.frameBytes());
        input.release();
    }
    return got;
}

TEST(WaveIn, PeriodsOfAnySizeComeOutAsWholeChunksInOrder) {
    ScriptedCapture backend;
    WaveIn input;
    ASSERT_EQ(input.open(0, stereo16()), mmNoError);
    ASSERT_EQ(input.start(), mmNoError);
    const uint32_t total = WaveIn::chunkFrames * 5 + 300;
    const std::vector<uint8_t> sent = countingFrames(total);
    // Periods of 1, 7, 1000, 1500, then the rest: none of them a chunk's size.
    uint32_t at = 0;
    for (uint32_t period : {1u, 7u, 1000u, 1500u, total}) {
        // The clamp turns the last entry, total, into whatever is left after 1 + 7 + 1000 + 1500 =
        // 2508 frames, so at ends exactly on total.
        const uint32_t n = std::min(period, total - at);
        ASSERT_TRUE(backend.deliver(sent.data() + static_cast<size_t>(at) * 4, n, n));
        at += n;
    }
    EXPECT_EQ(input.waiting(), 5u);
    const std::vector<uint8_t> got = readAll(input);
    // The 300 frames of the unfinished chunk wait for the next period.
    ASSERT_EQ(got.size(), static_cast<size_t>(WaveIn::chunkFrames) * 5 * 4);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    EXPECT_EQ(input.droppedFrames(), 0u);

    // Starting at frame total continues the pattern of sent without a seam, and the count is just
    // what the unfinished chunk lacks.
    const std::vector<uint8_t> more = countingFrames(WaveIn::chunkFrames - 300, total);
    ASSERT_TRUE(backend.deliver(more.data(), WaveIn::chunkFrames - 300, 64));
    const std::vector<uint8_t> last = readAll(input);
    ASSERT_EQ(last.size(), static_cast<size_t>(WaveIn::chunkFrames) * 4);
    // The completed chunk must begin with the 300 frames held back earlier, 1200 bytes, and go on
    // with the new ones directly after them.
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + 300 * 4, sent.end() - 300 * 4));
    EXPECT_TRUE(std::equal(last.begin() + 300 * 4, last.end(), more.begin()));
}

TEST(WaveIn, AReaderThatFallsBehindLosesTheNewestSamplesCounted) {
    ScriptedCapture backend;
    WaveIn input;
    ASSERT_EQ(input.open(0, stereo16()), mmNoError);
    ASSERT_EQ(input.start(), mmNoError);
    // The whole capacity in frames. Every chunk can be filled before the reader takes any, as the
    // waiting count below confirms.
    const uint32_t room = WaveIn::chunkFrames * static_cast<uint32_t>(WaveIn::chunkCount);
    const std::vector<uint8_t> sent = countingFrames(room + 5000);
    ASSERT_TRUE(backend.deliver(sent.data(), room + 5000, 480));
    EXPECT_EQ(input.waiting(), WaveIn::chunkCount);
    // The count is exact to the frame whether or not 480 divides room, so a period that fits only
    // in part keeps the part that fits.
    EXPECT_EQ(input.droppedFrames(), 5000u);

    // One chunk read and given back: the capture goes on into it, after what was kept.
    ASSERT_NE(input.take(0), nullptr);
    input.release();
    const std::vector<uint8_t> later = countingFrames(WaveIn::chunkFrames, 99);
    ASSERT_TRUE(backend.deliver(later.data(), WaveIn::chunkFrames, WaveIn::chunkFrames));
    // The result is again room frames long: the oldest chunk is gone, the other kept ones move up
    // by one, and the later samples fill the freed place.
    const std::vector<uint8_t> got = readAll(input);
    ASSERT_EQ(got.size(), static_cast<size_t>(room) * 4);
    EXPECT_TRUE(
        std::equal(got.begin(), got.end() - WaveIn::chunkFrames * 4, sent.begin() + WaveIn::chunkFrames * 4));
    EXPECT_TRUE(std::equal(got.end() - WaveIn::chunkFrames * 4, got.end(), later.begin()));
    // The count is a running total: reading does not reset it, and the later delivery fitted
    // without loss.
    EXPECT_EQ(input.droppedFrames(), 5000u);
}

TEST(WaveIn, PeriodsWithoutSamplesAreSilence) {
    ScriptedCapture backend;
    WaveIn input;
    ASSERT_EQ(input.open(0, stereo16()), mmNoError);
    ASSERT_EQ(input.start(), mmNoError);
    // A non-zero fill makes the border with the silence visible, and would show if old bytes were
    // left where zeros belong.
    const std::vector<uint8_t> noise(static_cast<size_t>(WaveIn::chunkFrames) * 4, 0x5A);
    ASSERT_TRUE(backend.deliver(noise.data(), WaveIn::chunkFrames, WaveIn::chunkFrames));
    // A null pointer with a frame count still takes up its time in the stream: one chunk's worth
    // of frames must come out as one chunk of zeros.
    ASSERT_TRUE(backend.deliver(nullptr, WaveIn::chunkFrames, 256));
    const std::vector<uint8_t> got = readAll(input);
    ASSERT_EQ(got.size(), noise.size() * 2);
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + noise.size(), got.end(), [](uint8_t b) { return b == 0; }));
    // Nothing more comes: the wait ends empty-handed.
    EXPECT_EQ(input.take(20), nullptr);
}

TEST(WaveIn, OpensAgainAfterACloseWithNothingLeftOver) {
    ScriptedCapture backend;
    WaveIn input;
    // Starting needs an open device, so before any open it is refused.
    EXPECT_EQ(input.start(), mmInvalidHandle);
    WaveFormat eightBit = stereo16();
    eightBit.bitsPerSample = 8;
    EXPECT_EQ(input.open(0, eightBit), waveBadFormat);
    EXPECT_EQ(input.open(3, stereo16()), mmBadDeviceId);
    // A refused open leaves the object closed, which lets the valid open below succeed.
    EXPECT_FALSE(input.isOpen());

    ASSERT_EQ(input.open(0, stereo16()), mmNoError);
    // A second open is refused without disturbing the first, since start still works afterwards.
    EXPECT_EQ(input.open(0, stereo16()), mmError);
    ASSERT_EQ(input.start(), mmNoError);
    EXPECT_TRUE(input.running());
    // Sets up every kind of leftover at once: after one take, a chunk is held by the reader, two
    // are waiting and 10 frames sit in an unfinished chunk.
    const std::vector<uint8_t> sent = countingFrames(WaveIn::chunkFrames * 3 + 10);
    ASSERT_TRUE(backend.deliver(sent.data(), WaveIn::chunkFrames * 3 + 10, 512));
    ASSERT_NE(input.take(0), nullptr); // held by the reader at the close
    EXPECT_EQ(input.close(), mmNoError);
    EXPECT_FALSE(backend.isRunning());
    EXPECT_FALSE(input.running());
    // Exactly one close reaches the backend; the refused opens before it must not add to the
    // count.
    EXPECT_EQ(backend.closes, 1);

    // Reopening with a different frame size shows that sizes are worked out afresh at each open
    // and not kept from the stereo run.
    WaveFormat mono = stereo16();
    mono.channels = 1;
    mono.blockAlign = 2;
    ASSERT_EQ(input.open(0, mono), mmNoError);
    EXPECT_EQ(input.frameBytes(), 2u);
    EXPECT_EQ(input.waiting(), 0u);
    // Neither the waiting chunks nor the one never released may come back after the reopen.
    EXPECT_EQ(input.take(0), nullptr);
    ASSERT_EQ(input.start(), mmNoError);
    // The helper makes 4-byte frames, so half a chunk of them holds chunkFrames * 2 bytes, the
    // same as a whole chunk of 2-byte mono frames.
    const std::vector<uint8_t> fresh = countingFrames(WaveIn::chunkFrames / 2, 77); // one mono chunk
    ASSERT_TRUE(backend.deliver(fresh.data(), WaveIn::chunkFrames, WaveIn::chunkFrames));
    const std::vector<uint8_t> got = readAll(input);
    ASSERT_EQ(got.size(), static_cast<size_t>(WaveIn::chunkFrames) * 2);
    // Had the 10 old frames survived the close, the fresh bytes would be shifted and this
    // comparison would fail.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), fresh.begin()));
}

TEST(WaveIn, TheDeviceListIsTheBackendsInputs) {
    ScriptedCapture backend;
    backend.devices = {InputDeviceCaps{"default", 2, 44100}, InputDeviceCaps{"USB microphone", 1, 48000}};
    // The list starts with a stale entry to show that listing replaces the contents and does not
    // append to them.
    std::vector<InputDeviceCaps> listed{InputDeviceCaps{"left over", 1, 1}};
    listInputDevices(listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "default");
    EXPECT_EQ(listed[1].name, "USB microphone");
    EXPECT_EQ(listed[1].channels, 1);
    EXPECT_EQ(listed[1].defaultRate, 48000u);
    // With no inputs the list must still be emptied, not left as the earlier call filled it.
    backend.devices.clear();
    listInputDevices(listed);
    EXPECT_TRUE(listed.empty());
}

} // namespace
