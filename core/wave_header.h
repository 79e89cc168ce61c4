// One sound buffer as it travels between the player and the output device: where its
// samples are, how long it is, and the state flags the device keeps on it.
#pragma once

#include <cstdint>

namespace tonalyx {

// Header flags.
inline constexpr uint32_t headerDone = 0x01;
inline constexpr uint32_t headerPrepared = 0x02;
inline constexpr uint32_t headerBeginLoop = 0x04;
inline constexpr uint32_t headerEndLoop = 0x08;
inline constexpr uint32_t headerInQueue = 0x10;

struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    uint32_t loops = 0;
    WaveHeader* next = nullptr;
    uintptr_t reserved = 0;
};

} // namespace tonalyx
