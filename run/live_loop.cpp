// The live run's block loop.
#include "run/live_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "audio/wave_in.h"
#include "run/run_control.h"

namespace tonalyx {

namespace {

// Short enough that a stop is seen at once; the capture's chunks come far more often.
constexpr uint32_t waitSliceMs = 50;

} // namespace

int32_t listenBlocks(WaveIn& input, int32_t blockFrames, int32_t hopFrames, RunControl& control,
                     const BlockAnalysis& analyse, int32_t& blocksDone, int32_t& blocksSkipped) {
    const std::size_t frameBytes = input.frameBytes();
    const std::size_t length = static_cast<std::size_t>(blockFrames);
    const std::size_t hop = static_cast<std::size_t>(std::clamp(hopFrames, 1, blockFrames));
    // The newest frames as a ring, and the block handed to the analysis: both made once.
    std::vector<uint8_t> ring(length * frameBytes, 0);
    std::vector<uint8_t> block(length * frameBytes, 0);
    std::size_t ringAt = 0;     // where the next frame goes
    uint64_t captured = 0;      // frames since the start of the capture
    std::size_t sinceBlock = 0; // frames since the last block's end
    control.clearPause();

    MediaTime position;
    position.type = timeSamples;
    auto lastSound = std::chrono::steady_clock::now();
    while (!control.stopRequested()) {
        const uint8_t* chunk = input.take(waitSliceMs);
        if (!chunk) {
            const std::chrono::duration<double, std::milli> silent =
                std::chrono::steady_clock::now() - lastSound;
            // A stream that ended by itself is known at once; a frozen one by its silence.
            if (silent.count() > captureStallMs || (silent.count() > 4 * waitSliceMs && !input.running()))
                return captureStalled;
            continue;
        }
        lastSound = std::chrono::steady_clock::now();
        const bool paused = control.isPaused();
        for (std::size_t done = 0; done < WaveIn::chunkFrames;) {
            // Up to the end of the ring and up to the next block's end.
            const std::size_t count =
                std::min({WaveIn::chunkFrames - done, length - ringAt, hop - sinceBlock});
            std::memcpy(ring.data() + ringAt * frameBytes, chunk + done * frameBytes, count * frameBytes);
            done += count;
            ringAt = (ringAt + count) % length;
            captured += count;
            sinceBlock += count;
            if (sinceBlock < hop)
                continue;
            sinceBlock = 0;
            if (paused || captured < length)
                continue;
            // Behind by more than a hop: this block is stale, the next one is due already.
            if (input.waiting() * WaveIn::chunkFrames > hop) {
                ++blocksSkipped;
                continue;
            }
            // The oldest frame sits where the next one goes.
            const std::size_t head = length - ringAt;
            std::memcpy(block.data(), ring.data() + ringAt * frameBytes, head * frameBytes);
            std::memcpy(block.data() + head * frameBytes, ring.data(), ringAt * frameBytes);
            position.u.sample = static_cast<uint32_t>(captured - length);
            analyse(block.data(), position);
            ++blocksDone;
        }
        input.release();
    }
    control.clearPause();
    return 0;
}

} // namespace tonalyx
