// The play run's block loop.
#include "run/play_loop.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/wave_file.h"
#include "audio/wave_out.h"
#include "core/errors.h"
#include "platform/terminal_keys.h"
#include "run/chord_mark_file.h"
#include "run/run_control.h"
#include "run/wave_player.h"

namespace tonalyx {

namespace {

// A recording run comes back this often to look for keys while the device is busy, so
// that a mark lands within a few milliseconds of the key.
constexpr uint32_t keyPollMs = 20;
constexpr auto pauseStep = std::chrono::milliseconds(200);
// Without a time limit the wait is cut into slices so that a device that stopped
// handing buffers back (a sound server that died or froze) ends the run instead of
// hanging it: once the queued sound should long have played out.
constexpr uint32_t waitSliceMs = 1000;
constexpr double stalledDeviceMarginMs = 3000.0;

// The sample frame sounding now: what the device has taken, less what still waits in
// the sound system's output latency.
int64_t soundingSample(WavePlayer& player) {
    MediaTime position;
    position.type = timeSamples;
    if (player.getPosition(position) != mmNoError || position.type != timeSamples)
        return 0;
    const double latencyFrames = waveOutLatency(player.deviceHandle) * player.deviceFormat.samplesPerSec;
    const int64_t sounding = static_cast<int64_t>(position.u.sample) - static_cast<int64_t>(latencyFrames);
    return sounding > 0 ? sounding : 0;
}

} // namespace

int32_t playBlocks(WavePlayer& player, const std::filesystem::path& wavePath, int32_t blockFrames,
                   RunControl& control, ChordMarkFile& marks, const BlockAnalysis& analyse,
                   int32_t& blocksDone) {
    control.clearPause();

    int32_t result = 0;
    {
        WaveReadState file;
        WaveFormatRecord format;
        if (openWaveFile(wavePath, file, format) != 0 || findDataChunk(file) != 0) {
            result = failureResult;
        } else {
            MediaTime position;
            position.type = timeSamples;
            position.u.sample = 0;
            const bool recording = marks.isOpen();
            const uint32_t waitTime = recording ? keyPollMs : waitSliceMs;
            const double stallLimitMs =
                static_cast<double>(player.bufferCount) * player.bufferMs + stalledDeviceMarginMs;
            // Only a recording run reads the terminal.
            TerminalKeys keys(recording);
            player.restart();
            auto lastBuffer = std::chrono::steady_clock::now();
            // A stop is looked at before the first block and then once per block (and in the
            // pause wait), not when a wait for a free buffer runs out.
            for (bool more = !control.stopRequested(); more;) {
                char key = 0;
                while (recording && keys.readKey(key))
                    marks.write(soundingSample(player), key, blockFrames);
                if (!player.freeBuffers.wait(waitTime)) {
                    const std::chrono::duration<double, std::milli> waited =
                        std::chrono::steady_clock::now() - lastBuffer;
                    if (waited.count() > stallLimitMs) {
                        player.markStalled();
                        result = waveServerNotAnswering;
                        break;
                    }
                    continue;
                }
                lastBuffer = std::chrono::steady_clock::now();
                WaveHeader* header = player.takeFreeBuffer();
                if (!header) {
                    result = failureResult;
                    break;
                }
                uint32_t got = 0;
                const int32_t read = readWaveData(file, header->bufferLength, header->data, got);
                if (read != 0 || got == 0) {
                    // Not written: back to the free buffers, so the drain does not wait for it.
                    player.onBufferDone(header);
                    result = read;
                    break;
                }
                const bool last = got < header->bufferLength;
                if (last)
                    std::memset(header->data + got, 0, header->bufferLength - got);
                analyse(header->data, position);
                player.writeBuffer(header);
                ++blocksDone;
                position.u.sample += static_cast<uint32_t>(blockFrames);
                while (!control.stopRequested() && control.isPaused())
                    std::this_thread::sleep_for(pauseStep);
                more = !last && !control.stopRequested();
            }
        }
        control.clearPause();
    }
    const MmResult finished = player.finishPlayback();
    marks.close();
    if (result == 0 && finished == waveServerNotAnswering)
        result = waveServerNotAnswering;
    return result;
}

} // namespace tonalyx
