// The small records of the audio layer: the 18-byte wave format and the
// playback/block position. Same fields and meaning as their Windows namesakes.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

inline constexpr uint32_t TIME_MS = 1;
inline constexpr uint32_t TIME_SAMPLES = 2;
inline constexpr uint32_t TIME_BYTES = 4;

struct MMTIME {
    uint32_t wType = 0;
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
static_assert(sizeof(MMTIME) == 12);
