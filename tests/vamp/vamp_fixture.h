// Shared by the plugin tests: where the build put the plugin and the command line, a
// private folder per test, a synthesized chord progression, the command line's .lab
// report of a file, and the comparison of chord stretches with it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "audio/wave_writer.h"
#include "run/scan_fixture.h"
#include "support/program_run.h"
#include "tools/demo_song.h"

namespace vamptest {

namespace fs = std::filesystem;
namespace wavtest = tonalyx::wavtest;

inline const fs::path pluginFolder = fs::path(TONALYX_BINARY_DIR) / "vamp";
inline const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

// The recording's length in seconds.
inline double audioSeconds(const fs::path& wav, int rate) {
    return static_cast<double>(tonalyx::waveFrameCount(wav)) / rate;
}

struct Segment {
    double start = 0.0;
    double end = 0.0;
    std::string label;
};

// A private folder per test (the scan tests' folder).
class PluginFolder : public scantest::ScanFolder {
protected:
    fs::path demo() const {
        const fs::path path = file("demo.wav");
        EXPECT_TRUE(wavtest::writeBytes(path, demo::waveFile()));
        return path;
    }

    // Piano-like chords, two seconds each: C, G, A minor, F, D minor 7, C, at a rate and
    // channel count of its own; its length is no whole number of blocks.
    fs::path progression(int rate = 22050, int channels = 1) const {
        const std::vector<std::vector<double>> chords = {{60, 64, 67},     {55, 59, 62, 67},
                                                         {57, 60, 64},     {53, 57, 60, 65},
                                                         {50, 53, 57, 60}, {48, 60, 64, 67}};
        wavtest::Signal s;
        for (const auto& notes : chords)
            wavtest::append(s, wavtest::chord(rate, notes, 2.0, 0.2, wavtest::pianoShape()));
        wavtest::append(s, wavtest::silence(rate, 0.37));
        const fs::path path = file("progression.wav");
        const auto samples = channels == 1 ? wavtest::toSamples(s, 16) : wavtest::toPanned(s, 16, 0.3);
        EXPECT_TRUE(wavtest::writeWav(path, samples, channels, rate, 16));
        return path;
    }

    // The command line's .lab report of a scan with built-in parameters (or those of a
    // detect.params file in the test's folder).
    std::vector<Segment> commandLineChords(const fs::path& wav, bool improved, bool paramFile = false) const {
        std::vector<std::string> args = {"-x", wav.string()};
        if (paramFile) {
            args.push_back(folder.string());
            args.push_back("-rd");
        } else {
            args.push_back("-rb");
        }
        args.push_back("-n");
        if (improved)
            args.push_back("--improved");
        args.push_back("--lab");
        args.push_back(file("cli.lab").string());
        const auto run =
            programtest::runProgram(cliPath, args, file("cli.out"), file("cli.err"),
                                    {"XDG_CONFIG_HOME=" + folder.string(), "HOME=" + folder.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<Segment> segments;
        std::ifstream in(file("cli.lab"));
        Segment s;
        while (in >> s.start >> s.end >> s.label)
            segments.push_back(s);
        return segments;
    }
};

// The plugin's stretches equal the report's: the same labels, starts and ends within one
// frame. A host does not tell a plugin where the recording ends (its last block is padded
// with silence), so the plugin's last stretch is cut at the recording's end first.
inline void expectSameChords(std::vector<Segment> plugin, const std::vector<Segment>& reference,
                             double audioSeconds, int rate) {
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(plugin.empty());
    EXPECT_GE(plugin.back().end, audioSeconds - 1.0 / rate);
    EXPECT_LT(plugin.back().end, audioSeconds + 65536.0 / rate) << "at most one block past the end";
    plugin.back().end = std::min(plugin.back().end, audioSeconds);
    ASSERT_EQ(plugin.size(), reference.size());
    for (size_t i = 0; i < plugin.size(); ++i) {
        EXPECT_EQ(plugin[i].label, reference[i].label) << "stretch " << i;
        EXPECT_NEAR(plugin[i].start, reference[i].start, 1.0 / rate) << "stretch " << i;
        EXPECT_NEAR(plugin[i].end, reference[i].end, 1.0 / rate) << "stretch " << i;
    }
}

} // namespace vamptest
