// Test helper: a song of known chords, 2 s each, C G Am F four times over (or as many
// rounds of chords as long as asked), as a 16-bit stereo WAV file "song.wav" in a folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/wave_writer.h"

namespace chordsong {

inline std::filesystem::path songFile(const std::filesystem::path& folder, int32_t rate, int rounds = 4,
                                      double seconds = 2.0) {
    const std::vector<std::vector<double>> chords = {
        {48, 60, 64, 67}, {43, 59, 62, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}};
    tonalyx::wavtest::Signal song;
    for (int round = 0; round < rounds; ++round)
        for (const auto& chord : chords)
            tonalyx::wavtest::append(song, tonalyx::wavtest::chord(rate, chord, seconds));
    const std::filesystem::path path = folder / "song.wav";
    EXPECT_TRUE(tonalyx::wavtest::writeWav(path, tonalyx::wavtest::toStereo(song, song, 16), 2, rate, 16));
    return path;
}

} // namespace chordsong
