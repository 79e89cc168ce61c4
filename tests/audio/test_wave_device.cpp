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
#include "platform/errors.h"
#include "support/scripted_backend.h"

namespace {

WAVEFORMATEX stereo16() {
    WAVEFORMATEX format;
    formatForFlag(WAVE_FORMAT_4S16, format);
    return format;
}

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

size_t freeCount(WAVEOUTDEVICE& device) {
    std::lock_guard<std::mutex> lock(device.deviceLock);
    return device.freeQueue.size();
}

std::string textOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

const std::string invalidState = "MMException during WAV file reading: invalid device state";

class WaveDeviceTest : public ::testing::Test {
protected:
    ScriptedBackend backend;
    WAVEOUTDEVICE device;

    void openAndPrepare(int32_t count, int32_t size) {
        ASSERT_EQ(device.open(0, stereo16()), MMSYSERR_NOERROR);
        device.prepareBuffers(count, size);
    }
    // Fills a free buffer with one byte value and writes it.
    WAVEHDR* writeFilled(uint8_t value) {
        WAVEHDR* header = device.takeFreeBuffer();
        EXPECT_NE(header, nullptr);
        std::memset(header->lpData, value, header->dwBufferLength);
        device.writeBuffer(header);
        return header;
    }
};

TEST_F(WaveDeviceTest, PrepareWithZeroCountAndSizeMakesFourBuffersOf16384Bytes) {
    openAndPrepare(0, 0);
    EXPECT_EQ(device.state, DEVICE_PREPARED);
    ASSERT_EQ(device.buffers.size(), 4u);
    ASSERT_EQ(freeCount(device), 4u);
    for (size_t i = 0; i < device.buffers.size(); ++i) {
        const BufferRecord& record = device.buffers[i];
        EXPECT_EQ(record.size, 16384);
        EXPECT_EQ(record.header.dwBufferLength, 16384u);
        EXPECT_EQ(record.header.lpData, record.memory);
        EXPECT_EQ(record.header.dwUser, reinterpret_cast<uintptr_t>(&record));
        EXPECT_TRUE(record.header.dwFlags & WHDR_PREPARED);
        EXPECT_EQ(record.owner, &device);
        EXPECT_EQ(device.freeQueue[i], &record.header); // record order
    }
    EXPECT_FLOAT_EQ(device.bufferMs, 0.0f); // size 0 was asked for
    EXPECT_TRUE(device.allBuffersFree());
}

TEST_F(WaveDeviceTest, BufferPlayingTimeComesFromTheFormat) {
    openAndPrepare(4, 65536);
    EXPECT_FLOAT_EQ(device.bufferMs, 65536.0f / 176400.0f * 1000.0f);
}

TEST_F(WaveDeviceTest, PreparingAgainKeepsMemoryThatIsLargeEnough) {
    openAndPrepare(4, 8192);
    std::vector<uint8_t*> before;
    for (auto& record : device.buffers)
        before.push_back(record.memory);
    // Preparing needs the Opened state; close and open again to get there.
    ASSERT_EQ(device.close(), MMSYSERR_NOERROR);
    ASSERT_EQ(device.open(0, stereo16()), MMSYSERR_NOERROR);
    device.prepareBuffers(2, 4096);
    ASSERT_EQ(device.buffers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(device.buffers[i].memory, before[i]);
        EXPECT_EQ(device.buffers[i].size, 8192); // the recorded size stays
    }
    ASSERT_EQ(device.close(), MMSYSERR_NOERROR);
    ASSERT_EQ(device.open(0, stereo16()), MMSYSERR_NOERROR);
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
    EXPECT_EQ(device.close(), MMSYSERR_NOERROR); // nothing to do
    // Opened.
    ASSERT_EQ(device.open(0, stereo16()), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_OPENED);
    EXPECT_EQ(textOf([&] { device.restart(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.close(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.open(0, stereo16()); }), invalidState);
    device.prepareBuffers(4, 1024);
    // Prepared.
    EXPECT_EQ(textOf([&] { device.pause(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.reset(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.prepareBuffers(4, 1024); }), invalidState);
    // Draining allows only close.
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    device.state = DEVICE_DRAINING;
    EXPECT_EQ(textOf([&] { device.pause(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.reset(); }), invalidState);
    EXPECT_EQ(textOf([&] { device.restart(); }), invalidState);
    EXPECT_EQ(device.close(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_CLOSED);
    EXPECT_EQ(device.close(), MMSYSERR_NOERROR);
}

TEST_F(WaveDeviceTest, PauseResetAndRestartFollowTheStates) {
    openAndPrepare(4, 1024);
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_PLAYING);
    EXPECT_EQ(device.pause(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_PAUSED);
    EXPECT_EQ(device.restart(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_PLAYING);
    // Reset from Playing pauses first; a second reset does nothing.
    EXPECT_EQ(device.reset(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_RESET);
    EXPECT_EQ(device.reset(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.restart(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.state, DEVICE_PLAYING);
}

TEST_F(WaveDeviceTest, WritesWaitUntilPlayingThenGoOutOldestFirst) {
    openAndPrepare(3, 64);
    writeFilled(1);
    writeFilled(2);
    EXPECT_EQ(device.writeQueue.size(), 2u);
    EXPECT_EQ(backend.pump(64), 256u);
    for (uint8_t byte : backend.playedBytes())
        EXPECT_EQ(byte, 0); // nothing played while Prepared
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    EXPECT_EQ(device.writeQueue.size(), 2u); // restart alone passes nothing on
    writeFilled(3);
    EXPECT_TRUE(device.writeQueue.empty());
    backend.pump(16 * 3 + 16); // three buffers of 16 frames and one of silence
    const std::vector<uint8_t> played = backend.playedBytes();
    ASSERT_EQ(played.size(), 256u + 256u);
    for (size_t i = 0; i < 192; ++i)
        EXPECT_EQ(played[256 + i], 1 + i / 64) << i;
    for (size_t i = 192; i < 256; ++i)
        EXPECT_EQ(played[256 + i], 0);
    EXPECT_TRUE(eventually([&] { return device.allBuffersFree(); }));
}

TEST_F(WaveDeviceTest, CloseWhileBuffersPlayGivesStillPlayingAndChangesNothing) {
    openAndPrepare(4, 64);
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    writeFilled(7);
    writeFilled(8);
    EXPECT_EQ(device.close(), WAVERR_STILLPLAYING);
    EXPECT_EQ(device.state, DEVICE_PLAYING);
    EXPECT_NE(device.hwaveout, nullptr);
    backend.pump(16); // the first buffer ends; the second still plays
    EXPECT_TRUE(eventually([&] { return freeCount(device) == 3; }));
    EXPECT_EQ(device.close(), WAVERR_STILLPLAYING);
    backend.pump(16);
    EXPECT_TRUE(eventually([&] { return device.close() == MMSYSERR_NOERROR; }));
    EXPECT_EQ(device.state, DEVICE_CLOSED);
    EXPECT_EQ(device.hwaveout, nullptr);
    EXPECT_FALSE(backend.streamOpen());
    EXPECT_TRUE(device.allBuffersFree());
    for (auto& record : device.buffers)
        EXPECT_EQ(record.header.dwFlags, 0u);
}

TEST_F(WaveDeviceTest, AFinishedBufferNobodyWaitsForOnlyGoesBackToTheFreeQueue) {
    openAndPrepare(2, 64);
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    WAVEHDR* header = writeFilled(5);
    EXPECT_EQ(freeCount(device), 1u);
    backend.pump(16);
    ASSERT_TRUE(eventually([&] { return freeCount(device) == 2; }));
    std::lock_guard<std::mutex> lock(device.deviceLock);
    EXPECT_EQ(device.freeQueue.back(), header);
    EXPECT_TRUE(header->dwFlags & WHDR_DONE);
    EXPECT_FALSE(header->dwFlags & WHDR_INQUEUE);
}

TEST_F(WaveDeviceTest, ResetGivesBackEveryBufferWithoutPlayingThem) {
    openAndPrepare(4, 64);
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    for (uint8_t i = 1; i <= 4; ++i)
        writeFilled(i);
    EXPECT_FALSE(device.allBuffersFree());
    EXPECT_EQ(device.reset(), MMSYSERR_NOERROR);
    EXPECT_TRUE(device.allBuffersFree()); // reset returns after the done messages
    MMTIME position;
    position.wType = TIME_SAMPLES;
    EXPECT_EQ(device.getPosition(position), MMSYSERR_NOERROR);
    EXPECT_EQ(position.u.sample, 0u);
    EXPECT_EQ(device.close(), MMSYSERR_NOERROR);
}

TEST_F(WaveDeviceTest, PausedDevicePlaysSilenceAndKeepsItsBuffers) {
    openAndPrepare(2, 64);
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    writeFilled(9);
    ASSERT_EQ(device.pause(), MMSYSERR_NOERROR);
    backend.pump(32);
    for (uint8_t byte : backend.playedBytes())
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(device.close(), WAVERR_STILLPLAYING);
    ASSERT_EQ(device.restart(), MMSYSERR_NOERROR);
    backend.pump(16);
    const std::vector<uint8_t> played = backend.playedBytes();
    ASSERT_EQ(played.size(), 128u + 64u);
    EXPECT_EQ(played[128], 9);
    MMTIME position;
    position.wType = TIME_SAMPLES;
    device.getPosition(position);
    EXPECT_EQ(position.u.sample, 16u);
    EXPECT_TRUE(eventually([&] { return device.close() == MMSYSERR_NOERROR; }));
}

TEST_F(WaveDeviceTest, FailedOpenGivesTheResultAndStaysIdle) {
    backend.openResult = paDeviceUnavailable;
    EXPECT_EQ(device.open(0, stereo16()), paDeviceUnavailable);
    EXPECT_EQ(device.state, DEVICE_IDLE);
    EXPECT_EQ(device.hwaveout, nullptr);
    EXPECT_EQ(device.open(5, stereo16()), MMSYSERR_BADDEVICEID);
}

TEST_F(WaveDeviceTest, DestroyingADeviceWithBuffersInFlightTakesThemBackFirst) {
    auto owned = std::make_unique<WAVEOUTDEVICE>();
    ASSERT_EQ(owned->open(0, stereo16()), MMSYSERR_NOERROR);
    owned->prepareBuffers(4, 4096);
    ASSERT_EQ(owned->restart(), MMSYSERR_NOERROR);
    for (int i = 0; i < 4; ++i)
        owned->writeBuffer(owned->takeFreeBuffer());
    owned.reset(); // never finished by the card; must neither hang nor touch freed memory
    EXPECT_FALSE(backend.streamOpen());
    EXPECT_EQ(backend.pump(1024), 0u);
}

TEST_F(WaveDeviceTest, AFailedCloseLeavesTheDeviceOpen) {
    openAndPrepare(2, 64);
    backend.closeResult = MMSYSERR_ERROR;
    EXPECT_EQ(device.close(), MMSYSERR_ERROR);
    EXPECT_EQ(device.state, DEVICE_PREPARED);
    backend.closeResult = MMSYSERR_NOERROR;
    EXPECT_EQ(device.close(), MMSYSERR_NOERROR);
}

TEST(FormatForFlag, TwelveStandardFlagsAndNothingElse) {
    struct Case {
        uint32_t flag;
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
    };
    const Case cases[] = {{1, 11025, 1, 8},   {2, 11025, 2, 8},   {4, 11025, 1, 16},    {8, 11025, 2, 16},
                          {16, 22050, 1, 8},  {32, 22050, 2, 8},  {64, 22050, 1, 16},   {128, 22050, 2, 16},
                          {256, 44100, 1, 8}, {512, 44100, 2, 8}, {1024, 44100, 1, 16}, {2048, 44100, 2, 16}};
    for (const Case& c : cases) {
        WAVEFORMATEX format;
        ASSERT_TRUE(formatForFlag(c.flag, format)) << c.flag;
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nSamplesPerSec, c.rate);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.wBitsPerSample, c.bits);
        EXPECT_EQ(format.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(format.nAvgBytesPerSec, c.rate * format.nBlockAlign);
        EXPECT_EQ(format.cbSize, 0);
    }
    for (uint32_t flag : {0u, 3u, 1536u, 4096u, 0xFFFFFFFFu}) {
        WAVEFORMATEX format;
        EXPECT_FALSE(formatForFlag(flag, format)) << flag;
    }
}

TEST(OutputDevices, ListsEveryDeviceWithTheFlagsItSupports) {
    ScriptedBackend backend;
    backend.devices = {{"first", 2, WAVE_FORMAT_4S16 | WAVE_FORMAT_4M16}, {"mono only", 1, 0x0FFF}};
    std::vector<WAVEOUTCAPS> devices{WAVEOUTCAPS{}};
    listOutputDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].szPname, "first");
    EXPECT_EQ(devices[0].dwFormats, WAVE_FORMAT_4S16 | WAVE_FORMAT_4M16);
    // A mono device offers no stereo format.
    EXPECT_EQ(devices[1].dwFormats, 0x0555u);
    backend.devices.clear();
    listOutputDevices(devices);
    EXPECT_TRUE(devices.empty());
}

TEST(WaveOutErrors, ExceptionTextsUseTheAudioLayersWording) {
    EXPECT_STREQ(MMException(WAVERR_STILLPLAYING).what(),
                 "MMException during WAV file reading: still something playing");
    EXPECT_STREQ(MMException(WAVERR_BADFORMAT).what(),
                 "MMException during WAV file reading: unsupported wave format");
    const std::string paText = Pa_GetErrorText(paInvalidDevice);
    EXPECT_EQ(MMException(paInvalidDevice).what(), "MMException during WAV file reading: " + paText);
    EXPECT_EQ(waveOutErrorText(12345), "");
}

} // namespace
