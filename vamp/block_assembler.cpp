// The host's float buffers as the analyser's PCM blocks.
#include "vamp/block_assembler.h"

#include <cmath>

namespace tonalyx {

// Queues the host's floats as bytes and cuts them into blocks of a fixed length. prepare sets the
// shape, append converts one step of frames, and while ready is true the caller reads the block
// and then drops it, which moves the stream position on. At the end padRemainder fills up a last
// partial block.
int16_t BlockAssembler::pcmOf(float sample) {
    if (std::isnan(sample))
        return 0;
    const double scaled = std::round(static_cast<double>(sample) * 32768.0);
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    return static_cast<int16_t>(scaled);
}

void BlockAssembler::prepare(int32_t channels, int32_t blockLength, int32_t step) {
    channelCount = channels;
    length = blockLength;
    stepFrames = step;
    clear();
}

void BlockAssembler::clear() {
    pending.clear();
    handedOut = 0;
    taken = 0;
}

void BlockAssembler::append(const float* const* channels) {
    const size_t at = pending.size();
    pending.resize(at + static_cast<size_t>(stepFrames) * static_cast<size_t>(channelCount) * 2);
    uint8_t* out = pending.data() + at;
    for (int32_t i = 0; i < stepFrames; ++i)
        for (int32_t c = 0; c < channelCount; ++c) {
            // Unsigned, so the shift gives the plain high byte: -2 becomes 0xfffe and is stored as
            // fe, ff.
            const auto value = static_cast<uint16_t>(pcmOf(channels[c][i]));
            *out++ = static_cast<uint8_t>(value & 0xff);
            *out++ = static_cast<uint8_t>(value >> 8);
        }
    taken += stepFrames;
}

bool BlockAssembler::ready() const {
    return length > 0 &&
           pending.size() >= static_cast<size_t>(length) * static_cast<size_t>(channelCount) * 2;
}

void BlockAssembler::drop() {
    const size_t bytes = static_cast<size_t>(length) * static_cast<size_t>(channelCount) * 2;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(bytes));
    handedOut += length;
}

bool BlockAssembler::padRemainder() {
    // Nothing left gives false; a whole block still waiting gives true and is not padded.
    if (pending.empty() || ready())
        return ready();
    pending.resize(static_cast<size_t>(length) * static_cast<size_t>(channelCount) * 2, 0);
    return true;
}

} // namespace tonalyx
