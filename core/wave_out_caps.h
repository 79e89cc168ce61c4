// What one wave output device offers: its name, channels and the standard PCM formats
// (rate, channels, bits) it plays, as capability flags.
#pragma once

#include <cstdint>
#include <string>

namespace tonalyx {

// The twelve standard format capability flags (rate, channels, bits).
inline constexpr uint32_t waveFormat1M08 = 0x0001;
inline constexpr uint32_t waveFormat1S08 = 0x0002;
inline constexpr uint32_t waveFormat1M16 = 0x0004;
inline constexpr uint32_t waveFormat1S16 = 0x0008;
inline constexpr uint32_t waveFormat2M08 = 0x0010;
inline constexpr uint32_t waveFormat2S08 = 0x0020;
inline constexpr uint32_t waveFormat2M16 = 0x0040;
inline constexpr uint32_t waveFormat2S16 = 0x0080;
inline constexpr uint32_t waveFormat4M08 = 0x0100;
inline constexpr uint32_t waveFormat4S08 = 0x0200;
inline constexpr uint32_t waveFormat4M16 = 0x0400;
inline constexpr uint32_t waveFormat4S16 = 0x0800;

// Capabilities of one output device. name is UTF-8.
struct WaveOutCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    std::string name;
    uint32_t formats = 0;
    uint16_t channels = 0;
    uint16_t reserved1 = 0;
    uint32_t support = 0;
};

} // namespace tonalyx
