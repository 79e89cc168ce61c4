// The benchmarks' recording: a 16-bit stereo 44100 Hz file of any length, a C Am F G
// progression, 2 s per chord, repeated; streamed, so an hour-long file never sits in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/wave_writer.h"

namespace benchsong {

namespace wavtest = tonalyx::wavtest;

inline void writeSong(const std::filesystem::path& path, double seconds) {
    constexpr int rate = 44100;
    wavtest::Signal pattern;
    const std::vector<std::vector<double>> chords = {
        {48, 60, 64, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}, {43, 55, 59, 62}};
    for (const auto& notes : chords)
        wavtest::append(pattern, wavtest::chord(rate, notes, 2.0, 0.1));
    const wavtest::Bytes patternBytes = wavtest::pcmBytes(wavtest::toPanned(pattern, 16, 0.2), 16);

    const uint64_t frames = static_cast<uint64_t>(seconds * rate);
    const uint64_t dataBytes = frames * 4;
    wavtest::Bytes header = wavtest::riffFile({wavtest::fmtChunk(1, 2, rate, 16)});
    // RIFF size and the data chunk header, written by hand so the body can be streamed.
    const uint32_t riffSize = static_cast<uint32_t>(header.size() - 8 + 8 + dataBytes);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    wavtest::putId(header, "data");
    wavtest::putLE(header, dataBytes, 4);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    uint64_t left = dataBytes;
    while (left > 0) {
        const uint64_t n = std::min<uint64_t>(left, patternBytes.size());
        out.write(reinterpret_cast<const char*>(patternBytes.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

} // namespace benchsong
