// Folding of interleaved little-endian PCM frames to one signed value per frame,
// shared by the block conversion and the fused convert-and-window step.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tonalyx {

namespace pcm_frames {

inline int32_t read16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
}

inline int32_t read24(const uint8_t* p) {
    const int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
}

// Calls sink(k, x) for k = 0 .. frames-1. Mono takes the value as it is; two or more
// channels fold the first two, L + R, or L - R/2 (truncated) for the karaoke fold.
// Channels is 1 or 2 as a constant, so that those loops vectorise, or 0 for a count
// known only at run time.
template <int Bytes, int Channels, typename Sink>
[[gnu::always_inline]] inline void foldChannels(const uint8_t* block, int32_t frames, int32_t channels,
                                                bool karaoke, Sink sink) {
    auto read = [](const uint8_t* p) { return Bytes == 2 ? read16(p) : read24(p); };
    const intptr_t step = intptr_t{Channels == 0 ? channels : Channels} * Bytes;
    if constexpr (Channels == 1) {
        for (int32_t k = 0; k < frames; ++k)
            sink(k, read(block + k * step));
    } else if (karaoke) {
        for (int32_t k = 0; k < frames; ++k) {
            const uint8_t* frame = block + k * step;
            sink(k, read(frame) - read(frame + Bytes) / 2);
        }
    } else {
        for (int32_t k = 0; k < frames; ++k) {
            const uint8_t* frame = block + k * step;
            sink(k, read(frame) + read(frame + Bytes));
        }
    }
}

template <int Bytes, typename Sink>
[[gnu::always_inline]] inline void foldFrames(const uint8_t* block, int32_t frames, int32_t channels,
                                              bool karaoke, Sink sink) {
    if (channels == 1)
        foldChannels<Bytes, 1>(block, frames, channels, karaoke, sink);
    else if (channels == 2)
        foldChannels<Bytes, 2>(block, frames, channels, karaoke, sink);
    else
        foldChannels<Bytes, 0>(block, frames, channels, karaoke, sink);
}

// Always inlined, so that a caller built for a wider instruction set gets the loops in it.
template <typename Sink>
[[gnu::always_inline]] inline void foldBlock(const uint8_t* block, int32_t frames, int32_t channels,
                                             int32_t bitsPerSample, bool karaoke, Sink sink) {
    if (channels < 1)
        return;
    if (bitsPerSample == 16)
        foldFrames<2>(block, frames, channels, karaoke, sink);
    else if (bitsPerSample == 24)
        foldFrames<3>(block, frames, channels, karaoke, sink);
}

} // namespace pcm_frames

} // namespace tonalyx
