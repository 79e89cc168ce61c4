// The wave output device's state machine, buffer records and queues, driven through
// the scripted backend so that the test decides when buffers finish.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <portaudio.h>

#include "audio/wave_device.h"
#include "audio/wave_out.h"
#include "core/errors.h"
#include "support/scripted_backend.h"

using namespace tonalyx;

namespace {

// All buffer arithmetic below rests on this format: 44100 frames a second of 2 channels and 2
// bytes each, so 4 bytes a frame and 176400 bytes a second. A 64-byte buffer therefore holds 16
// frames.
WaveFormat stereo16() {
    WaveFormat format;
    formatForFlag(waveFormat4S16, format);
    return format;
}

// Finished buffers are reported from another thread, so a test polls for their effect instead of
// checking once. The condition may be called many times, which matters when it acts, as close()
// does. The last call after the deadline catches a change that came during the final sleep.
bool eventually(const std::function<bool()>& condition, int milliseconds = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Takes deviceLock because finished buffers are put on the queue from another thread. A caller
// must not already hold the lock, since std::mutex cannot be locked twice by one thread.
size_t freeCount(WaveOutDevice& device) {
    std::lock_guard<std::mutex> lock(device.deviceLock);
    return device.freeQueue.size();
}

// Gives an empty string when nothing is thrown, so one comparison with the expected text fails
// both for a missing exception and for a different one.
std::string textOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

const std::string invalidState = "MMException during WAV file reading: invalid device state";

// The backend is declared before the device and so is destroyed after it: the device's destructor
// can still close its stream through the backend.
class WaveDeviceTest : public ::testing::Test {
protected:
    ScriptedBackend backend;
    WaveOutDevice device;

    // A failed ASSERT here leaves only this helper, not the test that called it.
    void openAndPrepare(int32_t count, int32_t size) {
        ASSERT_EQ(device.open(0, stereo16()), mmNoError);
        device.prepareBuffers(count, size);
    }
    // Fills a free buffer with one byte value and writes it.
    WaveHeader* writeFilled(uint8_t value) {
        WaveHeader* header = device.takeFreeBuffer();
        EXPECT_NE(header, nullptr);
        // The whole buffer carries one value, so each byte the backend records as played tells
        // which write it came from.
        std::memset(header->data, value, header->bufferLength);
        device.writeBuffer(header);
        return header;
    }
};

// Zero is a request for the defaults, 4 buffers and 16384 bytes, and not for an empty set.
TEST_F(WaveDeviceTest, PrepareWithZeroCountAndSizeMakesFourBuffersOf16384Bytes) {
    openAndPrepare(0, 0);
    EXPECT_EQ(device.state, devicePrepared);
    ASSERT_EQ(device.buffers.size(), 4u);
    ASSERT_EQ(freeCount(device), 4u);
    for (size_t i = 0; i < device.buffers.size(); ++i) {
        const BufferRecord& record = device.buffers[i];
        EXPECT_EQ(record.size, 16384);
        EXPECT_EQ(record.header.bufferLength, 16384u);
        EXPECT_EQ(record.header.data, record.memory);
        // A header handed back by the device leads to its record through this address, so a record
        // must not move in memory while its buffer is in use.
        EXPECT_EQ(record.header.user, reinterpret_cast<uintptr_t>(&record));
        EXPECT_TRUE(record.header.flags & headerPrepared);
        EXPECT_EQ(record.owner, &device);
        EXPECT_EQ(device.freeQueue[i], &record.header); // record order
    }
    // The playing time is worked out from the size asked for, not from the default that replaced
    // it, hence 0 although each buffer holds 16384 bytes.
    EXPECT_FLOAT_EQ(device.bufferMs, 0.0f); // size 0 was asked for
    EXPECT_TRUE(device.allBuffersFree());
}

TEST_F(WaveDeviceTest, BufferPlayingTimeComesFromTheFormat) {
    // 65536 bytes at 176400 bytes a second last about 371.5 ms.
    openAndPrepare(4, 65536);
    EXPECT_FLOAT_EQ(device.bufferMs, 65536.0f / 176400.0f * 1000.0f);
}

// Memory is reused across a close and a new open when it is large enough: 8192 bytes serve a
// request for 4096, while a request for 20000 replaces them.
TEST_F(WaveDeviceTest, PreparingAgainKeepsMemoryThatIsLargeEnough) {
    openAndPrepare(4, 8192);
    std::vector<uint8_t*> before;
    for (auto& record : device.buffers)
        before.push_back(record.memory);
    // Preparing needs the Opened state; close and open again to get there.
    ASSERT_EQ(device.close(), mmNoError);
    ASSERT_EQ(device.open(0, stereo16()), mmNoError);
    device.prepareBuffers(2, 4096);
    ASSERT_EQ(device.buffers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The same addresses show that close() unprepares the buffers but does not release their
        // memory.
        EXPECT_EQ(device.buffers[i].memory, before[i]);
        EXPECT_EQ(device.buffers[i].size, 8192); // the recorded size stays
    }
    ASSERT_EQ(device.close(), mmNoError);
    ASSERT_EQ(device.open(0, stereo16()), mmNoError);
    // This grows both ways at once: two kept records of 8192 bytes are too small, and a third
    // record is new.
    device.prepareBuffers(3, 20000);
    ASSERT_EQ(device.buffers.size(), 3u);
    for (auto& record : device.buffers)
        EXPECT_EQ(record.size, 20000);
}

TEST_F(WaveDeviceTest, OperationsOutsideTheirStatesThrowInvalidDeviceState) {
    // Idle.
    EXPECT_EQ(textOf([&] { device.prepareBuffers(4, 1024); }), invalidState);
    EXPECT_EQ(textOf([&] { device.restart(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.pause(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.reset(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.unprepareBuffers(); }), invalidState);
    EXPECT_EQ(device.close(), mmNoError); // nothing to do
    // Opened.
    ASSERT_EQ(device.open(0, stereo16()), mmNoError);
    EXPECT_EQ(device.state, deviceOpened);
    EXPECT_EQ(textOf([&] { device.restart(); }), invalidState);
    // Opened is the one state tried here in which close() throws. Idle and Closed give success
    // with nothing done, and Prepared can be closed.
    EXPECT_EQ(textOf([&] { device.close(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.open(0, stereo16()); }), invalidState);
    device.prepareBuffers(4, 1024);
    // Prepared.
    EXPECT_EQ(textOf([&] { device.pause(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.reset(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.prepareBuffers(4, 1024); }), invalidState);
    // Draining allows only close.
    ASSERT_EQ(device.restart(), mmNoError);
    // The state is set by hand because the plain device has no draining step of its own;
    // WavePlayer::finishPlayback sets it before it closes.
    device.state = deviceDraining;
    EXPECT_EQ(textOf([&] { device.pause(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.reset(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.restart(); }), invalidState);
    EXPECT_EQ(device.close(), mmNoError);
    EXPECT_EQ(device.state, deviceClosed);
    EXPECT_EQ(device.close(), mmNoError);
}

// restart() is both the start and the way back: it leads to Playing from Prepared, Paused and
// Reset alike.
TEST_F(WaveDeviceTest, PauseResetAndRestartFollowTheStates) {
    openAndPrepare(4, 1024);
    ASSERT_EQ(device.restart(), mmNoError);
    EXPECT_EQ(device.state, devicePlaying);
    EXPECT_EQ(device.pause(), mmNoError);
    EXPECT_EQ(device.state, devicePaused);
    EXPECT_EQ(device.restart(), mmNoError);
    EXPECT_EQ(device.state, devicePlaying);
    // reset from Playing pauses first; a second reset does nothing.
    EXPECT_EQ(device.reset(), mmNoError);
    EXPECT_EQ(device.state, deviceReset);
    EXPECT_EQ(device.reset(), mmNoError);
    EXPECT_EQ(device.restart(), mmNoError);
    EXPECT_EQ(device.state, devicePlaying);
}

// A write made before Playing is only queued. The first write made while Playing passes on the
// whole queue, so the order of writing is kept.
TEST_F(WaveDeviceTest, WritesWaitUntilPlayingThenGoOutOldestFirst) {
    openAndPrepare(3, 64);
    writeFilled(1);
    writeFilled(2);
    EXPECT_EQ(device.writeQueue.size(), 2u);
    // The stream already runs while Prepared: 64 frames of 4 bytes are asked for and 256 bytes of
    // silence come out.
    EXPECT_EQ(backend.pump(64), 256u);
    for (uint8_t byte : backend.playedBytes())
        EXPECT_EQ(byte, 0); // nothing played while Prepared
    ASSERT_EQ(device.restart(), mmNoError);
    EXPECT_EQ(device.writeQueue.size(), 2u); // restart alone passes nothing on
    writeFilled(3);
    EXPECT_TRUE(device.writeQueue.empty());
    backend.pump(16 * 3 + 16); // three buffers of 16 frames and one of silence
    const std::vector<uint8_t> played = backend.playedBytes();
    ASSERT_EQ(played.size(), 256u + 256u);
    // The first 256 bytes are the silence of the earlier pump. After them i / 64 is 0, 1 and 2 for
    // the three buffers, which gives the values 1, 2 and 3.
    for (size_t i = 0; i < 192; ++i)
        EXPECT_EQ(played[256 + i], 1 + i / 64) << i;
    for (size_t i = 192; i < 256; ++i)
        EXPECT_EQ(played[256 + i], 0);
    EXPECT_TRUE(eventually([&] { return device.allBuffersFree(); }));
}

// A refused close must leave state, handle and buffers alone, because callers repeat it until it
// succeeds, as WavePlayer::finishPlayback does.
TEST_F(WaveDeviceTest, CloseWhileBuffersPlayGivesStillPlayingAndChangesNothing) {
    openAndPrepare(4, 64);
    ASSERT_EQ(device.restart(), mmNoError);
    writeFilled(7);
    writeFilled(8);
    EXPECT_EQ(device.close(), waveStillPlaying);
    EXPECT_EQ(device.state, devicePlaying);
    EXPECT_NE(device.deviceHandle, nullptr);
    backend.pump(16); // the first buffer ends; the second still plays
    // Two of the four buffers were never written, so the first one to finish makes three free.
    EXPECT_TRUE(eventually([&] { return freeCount(device) == 3; }));
    EXPECT_EQ(device.close(), waveStillPlaying);
    backend.pump(16);
    // The last buffer has been played, but its done message may still be on its way, so close() is
    // tried until it is accepted.
    EXPECT_TRUE(eventually([&] { return device.close() == mmNoError; }));
    EXPECT_EQ(device.state, deviceClosed);
    EXPECT_EQ(device.deviceHandle, nullptr);
    EXPECT_FALSE(backend.streamOpen());
    EXPECT_TRUE(device.allBuffersFree());
    for (auto& record : device.buffers)
        EXPECT_EQ(record.header.flags, 0u);
}

// A finished buffer joins the end of the free queue, behind the one that was never used.
TEST_F(WaveDeviceTest, AFinishedBufferNobodyWaitsForOnlyGoesBackToTheFreeQueue) {
    openAndPrepare(2, 64);
    ASSERT_EQ(device.restart(), mmNoError);
    WaveHeader* header = writeFilled(5);
    EXPECT_EQ(freeCount(device), 1u);
    backend.pump(16);
    ASSERT_TRUE(eventually([&] { return freeCount(device) == 2; }));
    std::lock_guard<std::mutex> lock(device.deviceLock);
    EXPECT_EQ(device.freeQueue.back(), header);
    EXPECT_TRUE(header->flags & headerDone);
    EXPECT_FALSE(header->flags & headerInQueue);
}

// Nothing is pumped here, so the buffers can come back only through the reset itself.
TEST_F(WaveDeviceTest, ResetGivesBackEveryBufferWithoutPlayingThem) {
    openAndPrepare(4, 64);
    ASSERT_EQ(device.restart(), mmNoError);
    for (uint8_t i = 1; i <= 4; ++i)
        writeFilled(i);
    EXPECT_FALSE(device.allBuffersFree());
    EXPECT_EQ(device.reset(), mmNoError);
    EXPECT_TRUE(device.allBuffersFree()); // reset returns after the done messages
    MediaTime position;
    position.type = timeSamples;
    EXPECT_EQ(device.getPosition(position), mmNoError);
    // The played-frame count starts again at 0 after a reset. WavePlayer::restartStream counts on
    // this when it sets its own frame count to 0.
    EXPECT_EQ(position.u.sample, 0u);
    EXPECT_EQ(device.close(), mmNoError);
}

TEST_F(WaveDeviceTest, PausedDevicePlaysSilenceAndKeepsItsBuffers) {
    openAndPrepare(2, 64);
    ASSERT_EQ(device.restart(), mmNoError);
    writeFilled(9);
    ASSERT_EQ(device.pause(), mmNoError);
    backend.pump(32);
    for (uint8_t byte : backend.playedBytes())
        EXPECT_EQ(byte, 0);
    // A paused buffer still belongs to the device, so closing is refused just as while playing.
    EXPECT_EQ(device.close(), waveStillPlaying);
    ASSERT_EQ(device.restart(), mmNoError);
    backend.pump(16);
    const std::vector<uint8_t> played = backend.playedBytes();
    ASSERT_EQ(played.size(), 128u + 64u);
    EXPECT_EQ(played[128], 9);
    MediaTime position;
    position.type = timeSamples;
    device.getPosition(position);
    // Of the 48 frames pumped only the 16 that came from a buffer count; the 32 frames of silence
    // while paused do not. A position that moved during a pause would mislead
    // WavePlayer::soundingFrame.
    EXPECT_EQ(position.u.sample, 16u);
    EXPECT_TRUE(eventually([&] { return device.close() == mmNoError; }));
}

TEST_F(WaveDeviceTest, FailedOpenGivesTheResultAndStaysIdle) {
    backend.openResult = paDeviceUnavailable;
    // The PortAudio code comes back unchanged as the result.
    EXPECT_EQ(device.open(0, stereo16()), paDeviceUnavailable);
    EXPECT_EQ(device.state, deviceIdle);
    EXPECT_EQ(device.deviceHandle, nullptr);
    // The backend is still set to fail, yet the answer is the bad device number, so that error
    // comes first.
    EXPECT_EQ(device.open(5, stereo16()), mmBadDeviceId);
}

TEST_F(WaveDeviceTest, DestroyingADeviceWithBuffersInFlightTakesThemBackFirst) {
    auto owned = std::make_unique<WaveOutDevice>();
    ASSERT_EQ(owned->open(0, stereo16()), mmNoError);
    owned->prepareBuffers(4, 4096);
    ASSERT_EQ(owned->restart(), mmNoError);
    for (int i = 0; i < 4; ++i)
        owned->writeBuffer(owned->takeFreeBuffer());
    owned.reset(); // never finished by the card; must neither hang nor touch freed memory
    EXPECT_FALSE(backend.streamOpen());
    // With no stream open the backend has nothing to call and plays 0 bytes.
    EXPECT_EQ(backend.pump(1024), 0u);
}

// A failed close keeps the earlier state, so the same call can be made again and succeed.
TEST_F(WaveDeviceTest, AFailedCloseLeavesTheDeviceOpen) {
    openAndPrepare(2, 64);
    backend.closeResult = mmError;
    EXPECT_EQ(device.close(), mmError);
    EXPECT_EQ(device.state, devicePrepared);
    backend.closeResult = mmNoError;
    EXPECT_EQ(device.close(), mmNoError);
}

TEST(FormatForFlag, TwelveStandardFlagsAndNothingElse) {
    struct Case {
        uint32_t flag;
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
    };
    // The flags are single bits, 1 to 2048, in the order of rate, then sample size, then channels.
    const Case cases[] = {{1, 11025, 1, 8},   {2, 11025, 2, 8},   {4, 11025, 1, 16},    {8, 11025, 2, 16},
                          {16, 22050, 1, 8},  {32, 22050, 2, 8},  {64, 22050, 1, 16},   {128, 22050, 2, 16},
                          {256, 44100, 1, 8}, {512, 44100, 2, 8}, {1024, 44100, 1, 16}, {2048, 44100, 2, 16}};
    for (const Case& c : cases) {
        WaveFormat format;
        ASSERT_TRUE(formatForFlag(c.flag, format)) << c.flag;
        EXPECT_EQ(format.formatTag, waveFormatPcm);
        EXPECT_EQ(format.samplesPerSec, c.rate);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.bitsPerSample, c.bits);
        EXPECT_EQ(format.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(format.avgBytesPerSec, c.rate * format.blockAlign);
        EXPECT_EQ(format.extraSize, 0);
    }
    // 3 is 1 and 2 together and 1536 is 512 and 1024: a mask of several formats is refused, as are
    // 0 and the first bit past the table.
    for (uint32_t flag : {0u, 3u, 1536u, 4096u, 0xFFFFFFFFu}) {
        WaveFormat format;
        EXPECT_FALSE(formatForFlag(flag, format)) << flag;
    }
}

TEST(OutputDevices, ListsEveryDeviceWithTheFlagsItSupports) {
    ScriptedBackend backend;
    backend.devices = {{"first", 2, waveFormat4S16 | waveFormat4M16}, {"mono only", 1, 0x0FFF}};
    // The list starts with an entry of its own, which must be replaced and not added to.
    std::vector<WaveOutCaps> devices{WaveOutCaps{}};
    listOutputDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "first");
    EXPECT_EQ(devices[0].formats, waveFormat4S16 | waveFormat4M16);
    // A mono device offers no stereo format.
    EXPECT_EQ(devices[1].formats, 0x0555u);
    backend.devices.clear();
    listOutputDevices(devices);
    EXPECT_TRUE(devices.empty());
}

TEST(WaveOutErrors, ExceptionTextsUseTheAudioLayersWording) {
    EXPECT_STREQ(MultimediaException(waveStillPlaying).what(),
                 "MMException during WAV file reading: still something playing");
    EXPECT_STREQ(MultimediaException(waveBadFormat).what(),
                 "MMException during WAV file reading: unsupported wave format");
    const std::string paText = Pa_GetErrorText(paInvalidDevice);
    EXPECT_EQ(MultimediaException(paInvalidDevice).what(), "MMException during WAV file reading: " + paText);
    // An unknown code gives an empty text, and WavePlayer::openForPlayback tests for exactly that
    // before it puts its own wording in.
    EXPECT_EQ(waveOutErrorText(12345), "");
}

} // namespace
