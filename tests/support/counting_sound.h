// Test helper for runs heard through the real sound server: a null sink of the test's
// own (loaded with pactl, unloaded again), and a file whose frames count themselves
// (left: frame + 1 mod 32768, right: (frame + 1) / 32768), so that a recording of the
// sink's monitor says exactly which frame of the file went out when.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "support/child_process.h"

namespace soundtest {

namespace wavtest = tonalyx::wavtest;

// A null sink named name (without rewinds, so its monitor holds exactly what was
// played); the server is started first when none answers. Gone with the object.
class NullSink {
public:
    explicit NullSink(const std::string& sinkName) : name(sinkName) {
        if (std::system("pactl info >/dev/null 2>&1") != 0)
            std::system("bash " TONALYX_SOURCE_DIR "/scripts/sound-server.sh");
        const std::string module =
            runCommand("pactl load-module module-null-sink norewinds=1 sink_name=" + name);
        index = module.empty() ? -1 : std::atoi(module.c_str());
    }
    ~NullSink() {
        if (index >= 0)
            runCommand("pactl unload-module " + std::to_string(index));
    }
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;

    bool loaded() const { return index >= 0; }
    std::string monitor() const { return name + ".monitor"; }

    const std::string name;

private:
    int index = -1;
};

// Stereo 16-bit frames that count themselves, from frame 0 (which holds 1: silence is
// never a frame of the file).
inline bool writeCountingWav(const std::filesystem::path& path, int rate, double seconds) {
    std::vector<int32_t> samples;
    const auto frames = static_cast<int64_t>(seconds * rate);
    samples.reserve(static_cast<size_t>(frames) * 2);
    for (int64_t f = 1; f <= frames; ++f) {
        samples.push_back(static_cast<int32_t>(f % 32768));
        samples.push_back(static_cast<int32_t>(f / 32768));
    }
    return wavtest::writeWav(path, samples, 2, rate, 16);
}

// The file frames of a raw s16le stereo recording of a counting file; -1 for silence.
inline std::vector<int64_t> countedFrames(const std::string& bytes) {
    std::vector<int64_t> frames;
    frames.reserve(bytes.size() / 4);
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto word = [&](size_t i) {
            return static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1])
                                                                             << 8);
        };
        const int16_t left = word(at);
        const int16_t right = word(at + 2);
        frames.push_back(left == 0 && right == 0 ? -1 : int64_t{right} * 32768 + left - 1);
    }
    return frames;
}

} // namespace soundtest
