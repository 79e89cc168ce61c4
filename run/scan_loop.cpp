// The scan's block loop.
#include "run/scan_loop.h"

#include <cstring>
#include <vector>

#include "audio/wave_file.h"
#include "core/errors.h"

namespace tonalyx {

// blocksDone is added to, not reset, so the caller sets its start. A failed read ends the loop
// before analyse, leaving earlier blocks counted.
int32_t scanBlocks(const std::filesystem::path& wavePath, int32_t blockBytes, int32_t blockFrames,
                   const BlockAnalysis& analyse, int32_t& blocksDone, std::string* problem) {
    WaveReadState state;
    WaveFormatRecord format;
    const auto failed = [&state, problem] {
        if (problem != nullptr && state.problem != nullptr)
            *problem = state.problem;
    };
    if (openWaveFile(wavePath, state, format) != 0 || findDataChunk(state) != 0) {
        failed();
        closeWaveFile(state);
        return failureResult;
    }

    // One block buffer for the whole scan.
    std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = 0;

    int32_t result = 0;
    bool last = false;
    while (!last) {
        uint32_t got = 0;
        result = readWaveData(state, static_cast<uint32_t>(blockBytes), block.data(), got);
        if (result != 0) {
            failed();
            break;
        }
        // With blockBytes 4096 and 1000 bytes got, the other 3096 are zeroed so that the previous
        // block's samples are not analysed again. After a full last block the next read gets 0,
        // and the whole buffer is cleared.
        if (got < static_cast<uint32_t>(blockBytes)) {
            std::memset(block.data() + got, 0, static_cast<size_t>(blockBytes) - got);
            last = true;
        }
        analyse(block.data(), position);
        ++blocksDone;
        // Advances by whole blocks in frames, not bytes; the count is unsigned 32-bit and wraps
        // beyond that range.
        position.u.sample += static_cast<uint32_t>(blockFrames);
    }

    closeWaveFile(state);
    return result;
}

} // namespace tonalyx
