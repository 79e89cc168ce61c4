// Shared by the scan tests: a private folder per test, WAV files synthesized into it,
// and the reading of a trace back into its block sections.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wave_writer.h"

namespace scantest {

namespace fs = std::filesystem;
namespace wavtest = tonalyx::wavtest;

inline constexpr int32_t blockFrames = 16384; // N with the built-in parameters

// C major (C4 E4 G4) and A minor (A3 C4 E4) as MIDI notes.
inline const std::vector<double> cMajor = {60, 64, 67};
inline const std::vector<double> aMinor = {57, 60, 64};

class ScanFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("tonalyx-scan-" + std::to_string(::getpid()) + "-" +
                                              info->test_suite_name() + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path file(const std::string& name) const { return folder / name; }

    // A steady chord, organ-like (no decay) so every block sounds the same.
    static wavtest::Signal steadyChord(int rate, const std::vector<double>& notes, double seconds) {
        return wavtest::chord(rate, notes, seconds, 0.1, wavtest::ToneShape{4, 0.5, 0.0, 0.01, 0.01});
    }

    fs::path stereoWav(const std::string& name, const wavtest::Signal& s, int rate = 44100,
                       int bits = 16) const {
        const fs::path path = file(name);
        EXPECT_TRUE(wavtest::writeWav(path, wavtest::toPanned(s, bits, 0.0), 2, rate, bits));
        return path;
    }

    fs::path monoWav(const std::string& name, const wavtest::Signal& s, int rate = 44100,
                     int bits = 16) const {
        const fs::path path = file(name);
        EXPECT_TRUE(wavtest::writeWav(path, wavtest::toSamples(s, bits), 1, rate, bits));
        return path;
    }

    fs::path folder;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One block section of a trace: its header line and the lines up to the next header.
struct Section {
    long sample = -1;
    int block = -1;
    std::string text;
};

inline std::vector<Section> sectionsOf(const std::string& trace) {
    std::vector<Section> sections;
    size_t at = 0;
    while ((at = trace.find("\nSample ", at)) != std::string::npos) {
        Section s;
        size_t end = trace.find("\nSample ", at + 1);
        s.text = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::sscanf(s.text.c_str(), "\nSample %ld, time %*d:%*d:%*d.%*d, block # %d", &s.sample, &s.block);
        sections.push_back(s);
        at = at + 1;
    }
    return sections;
}

// The first candidate of a section's candidate line, "" when it has none.
inline std::string detectedChordOf(const Section& s) {
    const size_t at = s.text.find("\nChords:  [");
    if (at == std::string::npos)
        return "";
    const size_t start = at + 11;
    const size_t end = s.text.find(" (", start);
    return end == std::string::npos ? "" : s.text.substr(start, end - start);
}

// The key name of a section's key line, "" when it has none.
inline std::string keyOf(const Section& s) {
    const size_t at = s.text.find("\nKey detected ");
    if (at == std::string::npos)
        return "";
    const size_t start = at + 14;
    return s.text.substr(start, s.text.find(' ', start) - start);
}

} // namespace scantest
