// The wave player: opening for a file, the free-buffer count, the drain wait and the
// close retries, with the scripted backend as the sound card; and the run's pause toggle.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <portaudio.h>

#include "core/errors.h"
#include "run/run_control.h"
#include "run/wave_player.h"
#include "support/scripted_backend.h"

using namespace tonalyx;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two derived fields must agree with the others: 16-bit stereo at 44100 gives 2 * 16 / 8 = 4
// bytes a frame and 176400 bytes a second.
WaveFormat pcm(uint16_t channels, uint16_t bits = 16, uint32_t rate = 44100) {
    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

class WavePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { player = std::make_unique<WavePlayer>(); }

    // Opens for a 16-bit stereo file's blocks of 16384 frames.
    bool openFor(const WaveFormat& format) {
        // The block size is passed in bytes: 16384 frames of 4 bytes are 65536 for stereo. The
        // last argument asks for four buffers.
        return player->openForPlayback(0, format, 16384 * format.blockAlign, 4);
    }

    // Opens for a 16-bit file and queues count filled buffers on a playing device.
    void playBuffers(int count) {
        ASSERT_TRUE(openFor(pcm(2)));
        // Runs for a count of 0 too, so playBuffers(0) still leaves a started device with nothing
        // queued.
        ASSERT_EQ(player->restart(), mmNoError);
        for (int i = 0; i < count; ++i) {
            // Takes one from the free count before taking the buffer itself, so the two stay in
            // step. At most four buffers can be queued this way unless the backend plays some in
            // between.
            ASSERT_TRUE(player->freeBuffers.wait(0));
            WaveHeader* header = player->takeFreeBuffer();
            ASSERT_NE(header, nullptr);
            player->writeBuffer(header);
        }
    }

    // Plays everything queued, a block at a time, after a delay, on its own thread.
    std::thread finishLater(std::chrono::milliseconds delay) {
        // finishPlayback blocks the test's thread, so the playing has to come from another one.
        // The thread uses the fixture's backend, and the test must join it before it ends.
        return std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            // Eight blocks are more than the four that can be queued, so everything is played out.
            for (int i = 0; i < 8; ++i)
                backend.pump(16384);
        });
    }

    // Declared before the player so that it is destroyed after it: the player's destructor may
    // still have to close the stream.
    ScriptedBackend backend;
    std::unique_ptr<WavePlayer> player;
};

TEST_F(WavePlayerTest, MoreThanTwoChannelsIsRefusedBeforeTheDeviceOpens) {
    EXPECT_FALSE(openFor(pcm(3)));
    EXPECT_EQ(player->state, deviceIdle);
    EXPECT_FALSE(backend.streamOpen());
}

TEST_F(WavePlayerTest, OpeningPreparesFourBlockBuffersAndCountsThemFree) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(channels);
        // Each round needs a player that has not been opened. The reset at the end of the round
        // destroys the old one first, so its stream is gone before the next opens.
        SetUp();
        ASSERT_TRUE(openFor(pcm(channels)));
        EXPECT_EQ(player->state, devicePrepared);
        EXPECT_EQ(player->bufferCount, 4);
        EXPECT_EQ(player->blockBytes, 16384 * 2 * channels);
        ASSERT_EQ(player->buffers.size(), 4u);
        for (const BufferRecord& record : player->buffers)
            EXPECT_EQ(record.size, player->blockBytes);
        EXPECT_EQ(backend.openedFormat().channels, channels);
        // Uses up the count: four waits succeed and the fifth fails, so the count was exactly
        // four.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(player->freeBuffers.wait(0));
        EXPECT_FALSE(player->freeBuffers.wait(0));
        EXPECT_FALSE(player->playDone.wait(0));
        player.reset();
    }
}

TEST_F(WavePlayerTest, ADeviceThatWillNotOpenGivesFileOpenFailureWithTheLayersText) {
    // Scripts the failure of the open. Unlike too many channels, which only return false, this
    // ends in an exception carrying PortAudio's own error text.
    backend.openResult = paDeviceUnavailable;
    try {
        openFor(pcm(2));
        FAIL() << "no exception";
    } catch (const MultimediaException& e) {
        EXPECT_EQ(e.code, 28);
        EXPECT_EQ(std::string(e.what()),
                  std::string("MMException during WAV file reading: file open failure (") +
                      Pa_GetErrorText(paDeviceUnavailable) + ")");
    }
    EXPECT_EQ(player->state, deviceIdle);
}

TEST_F(WavePlayerTest, EachFinishedBufferRaisesTheFreeCount) {
    playBuffers(4);
    EXPECT_FALSE(player->freeBuffers.wait(0));
    backend.pump(16384);
    EXPECT_TRUE(player->freeBuffers.wait(2000));
    // One block played must free one buffer and no more.
    EXPECT_FALSE(player->freeBuffers.wait(50));
    EXPECT_FALSE(player->playDone.wait(0)); // not draining yet
}

TEST_F(WavePlayerTest, TheLastBufferFinishingDuringTheDrainEndsTheWaitAtOnce) {
    playBuffers(1);
    std::thread card = finishLater(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    player->finishPlayback();
    const double took = secondsSince(start);
    card.join();
    EXPECT_GE(took, 0.15);
    // Well under the five-second limit of the drain wait, so it was the finished buffer that ended
    // the wait and not the timeout.
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(player->state, deviceClosed);
    EXPECT_EQ(player->deviceHandle, nullptr);
    EXPECT_FALSE(backend.streamOpen());
}

TEST_F(WavePlayerTest, FinishingWithNothingQueuedClosesAtOnce) {
    playBuffers(0);
    const auto start = Clock::now();
    player->finishPlayback();
    // No buffer is left to finish and signal the end, so the drain wait has to be skipped or this
    // would take seconds.
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(player->state, deviceClosed);
}

TEST_F(WavePlayerTest, ASlowDeviceEndsTheWaitAfterFiveSecondsAndCloseIsRetriedUntilItPlayedOut) {
    playBuffers(2);
    // Six seconds is past the five-second wait, so the first attempt to close meets buffers still
    // queued. A time of at least 5.9 s shows that closing was retried until they had played.
    std::thread card = finishLater(std::chrono::milliseconds(6000));
    const auto start = Clock::now();
    player->finishPlayback();
    const double took = secondsSince(start);
    card.join();
    EXPECT_GE(took, 5.9);
    EXPECT_LT(took, 8.0);
    EXPECT_EQ(player->state, deviceClosed);
    EXPECT_TRUE(player->allBuffersFree());
}

TEST_F(WavePlayerTest, ADeviceThatNeverFinishesIsResetSoThatTheRunEnds) {
    // Nothing pumps the backend here, so these buffers come back only through the reset.
    playBuffers(4);
    const auto start = Clock::now();
    player->finishPlayback();
    const double took = secondsSince(start);
    // The 5 s wait, then the queued playing time and 5 s more of retries.
    EXPECT_GE(took, 5.0 + 4 * 0.3715 + 5.0 - 0.2);
    EXPECT_LT(took, 14.0);
    EXPECT_EQ(player->state, deviceClosed);
    EXPECT_TRUE(player->allBuffersFree());
}

TEST_F(WavePlayerTest, ACloseRefusedForAnotherReasonLeavesTheDeviceOpen) {
    playBuffers(0);
    // An error other than buffers still playing is not retried: the handle is kept and the state
    // stays at draining.
    backend.closeResult = mmError;
    player->finishPlayback();
    EXPECT_EQ(player->state, deviceDraining);
    EXPECT_NE(player->deviceHandle, nullptr);
    backend.closeResult = mmNoError; // the destructor closes it then
}

TEST_F(WavePlayerTest, FinishingInTheOpenedStateIsAnInvalidState) {
    player->deviceFormat = pcm(2);
    // Calls open directly and not through openForPlayback, so no buffers are prepared and the
    // state stops at opened. The failed finish must leave that state unchanged.
    ASSERT_EQ(player->open(0, pcm(2)), mmNoError);
    EXPECT_THROW(player->finishPlayback(), MultimediaException);
    EXPECT_EQ(player->state, deviceOpened);
}

TEST_F(WavePlayerTest, DestroyingAPlayerWithQueuedBuffersTakesThemBack) {
    playBuffers(4);
    const auto start = Clock::now();
    player.reset();
    // Four queued blocks would need about 1.49 s to play and nothing plays them, so the destructor
    // cannot have waited for them.
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_FALSE(backend.streamOpen());
}

TEST(RunControl, PauseToggleIsGuardedAndStartsOff) {
    RunControl control;
    EXPECT_FALSE(control.isPaused());
    control.togglePause();
    EXPECT_TRUE(control.isPaused());
    control.togglePause();
    EXPECT_FALSE(control.isPaused());
    // Turns the pause on again so that clearPause has something to clear; it sets the pause off
    // and does not toggle it.
    control.togglePause();
    control.clearPause();
    EXPECT_FALSE(control.isPaused());
    // The pause calls above must not touch the stop request, which is a separate flag.
    EXPECT_FALSE(control.stopRequested());
    control.requestStop();
    EXPECT_TRUE(control.stopRequested());
}

} // namespace
