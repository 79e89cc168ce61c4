// The small records of the audio layer: the 18-byte wave format and the
// playback/block position. Same fields and meaning as their Windows namesakes.
#pragma once

#include <cstdint>

namespace tonalyx {

#pragma pack(push, 1)
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

inline constexpr uint16_t waveFormatPcm = 1;

inline constexpr uint32_t timeMs = 1;
inline constexpr uint32_t timeSamples = 2;
inline constexpr uint32_t timeBytes = 4;

struct MediaTime {
    uint32_t type = 0;
    union {
        uint32_t ms;
        uint32_t sample;
        uint32_t cb;
        uint32_t ticks;
        struct {
            uint8_t hour, min, sec, frame, fps, dummy, pad[2];
        } smpte;
        struct {
            uint32_t songptrpos;
        } midi;
    } u{};
};
static_assert(sizeof(MediaTime) == 12);

} // namespace tonalyx
