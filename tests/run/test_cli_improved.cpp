// The improved detection mode as a user starts it: --improved or detector_ImprovedMode 1
// in the parameter file, its chords in the .lab report, its block length in the JSON
// report, the trace naming the mode, and the default mode's trace without that line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

class ImprovedCli : public ScanFolder {
protected:
    programtest::ProgramRun run(const std::vector<std::string>& args) const {
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"),
                                       {"XDG_CONFIG_HOME=" + folder.string()});
    }

    // C major, then A minor, three seconds each.
    fs::path progression(const std::string& name, int rate) const {
        wavtest::Signal s = steadyChord(rate, cMajor, 3.0);
        const wavtest::Signal second = steadyChord(rate, aMinor, 3.0);
        s.insert(s.end(), second.begin(), second.end());
        return stereoWav(name, s, rate);
    }
};

// The label of the .lab line that covers a time.
std::string labelAt(const std::string& lab, double seconds) {
    std::istringstream in(lab);
    double start = 0;
    double end = 0;
    std::string label;
    while (in >> start >> end >> label)
        if (seconds >= start && seconds < end)
            return label;
    return "";
}

} // namespace

TEST_F(ImprovedCli, LongOptionGivesTheProgressionsChordsAtEveryRate) {
    for (int rate : {44100, 22050, 48000}) {
        const fs::path wav = progression("p" + std::to_string(rate) + ".wav", rate);
        const auto result = run({"-x", wav.string(), "-rb", "-n", "--improved", "--lab", "-"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(labelAt(result.out, 1.5), "C:maj") << rate << "\n" << result.out;
        EXPECT_EQ(labelAt(result.out, 4.5), "A:min") << rate << "\n" << result.out;

        // Without the option the same file goes through the default mode, whose trace
        // names no mode.
        const auto plain = run({"-x", wav.string(), "-rb", "-o", "-"});
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_EQ(plain.out.find("Detection mode"), std::string::npos);
    }
}

TEST_F(ImprovedCli, ParameterFileSelectsTheModeAndTheTraceAndReportsSayIt) {
    const fs::path wav = progression("p.wav", 22050);
    {
        std::ofstream params(file("detect.params"));
        params << "detector_ImprovedMode 1\nimproved_SwitchPenalty 0.3\n";
    }
    const auto result = run({"-x", wav.string(), folder.string(), "-rd", "-o", file("trace.txt").string(),
                             "--json", file("blocks.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string trace = readFile(file("trace.txt"));
    EXPECT_NE(trace.find("Parameter detector_ImprovedMode = 1\n"), std::string::npos);
    EXPECT_NE(
        trace.find("Detection mode: improved (frame 8192, hop 2048, decimation 4, whole path traced back)"),
        std::string::npos)
        << trace.substr(0, 2000);
    EXPECT_NE(trace.find("Improved improved_SwitchPenalty = 0.3\n"), std::string::npos);
    // One section per hop: six seconds at 22050 Hz in hops of 2048 frames.
    const auto sections = sectionsOf(trace);
    EXPECT_GE(sections.size(), 60U);
    EXPECT_NE(readFile(file("blocks.json")).find("\"blockLength\": 8192"), std::string::npos);
}

TEST_F(ImprovedCli, UnusableDesignFailsWithItsParameterNamed) {
    const fs::path wav = progression("p.wav", 44100);
    {
        std::ofstream params(file("detect.params"));
        params << "detector_ImprovedMode 1\nimproved_WindowLength 1000\n";
    }
    const auto result = run({"-x", wav.string(), folder.string(), "-rd", "-n"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("improved_WindowLength"), std::string::npos) << result.err;
}

TEST_F(ImprovedCli, PerUserStoreSelectsTheModeAndSavingKeepsItThere) {
    const fs::path wav = progression("p.wav", 44100);
    fs::create_directories(folder / "Velmora");
    {
        std::ofstream store(folder / "Velmora" / "Tonalyx.conf");
        store << "[Parameters]\ndetector_ImprovedMode=1\n";
    }
    const auto result = run({"-x", wav.string(), "-rr", "-o", file("trace.txt").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string trace = readFile(file("trace.txt"));
    EXPECT_NE(trace.find("Parameter source: registry\n"), std::string::npos);
    EXPECT_NE(trace.find("Detection mode: improved"), std::string::npos);

    // A file's values saved with -y carry the mode into the store.
    {
        std::ofstream params(file("detect.params"));
        params << "detector_ImprovedMode 0\n";
    }
    const auto saved = run({"-x", wav.string(), folder.string(), "-rd", "-y", "-n"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_NE(readFile(folder / "Velmora" / "Tonalyx.conf").find("detector_ImprovedMode=0"),
              std::string::npos);
    const auto plain = run({"-x", wav.string(), "-rr", "-o", "-"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out.find("Detection mode"), std::string::npos);
}
