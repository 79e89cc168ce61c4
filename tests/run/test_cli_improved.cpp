// The improved detection mode as a user starts it: --improved or detector_ImprovedMode 1
// in the parameter file, its chords in the .lab report, its block length in the JSON
// report, the trace naming the mode, and the default mode's trace without that line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;
using tonalyx::formatParameterValue;
using tonalyx::improvedParameterDefinitions;
using tonalyx::ParameterDefinition;

namespace {

const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

class ImprovedCli : public ScanFolder {
protected:
    programtest::ProgramRun run(const std::vector<std::string>& args) const {
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"),
                                       {"XDG_CONFIG_HOME=" + folder.string(), "HOME=" + folder.string()});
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

TEST_F(ImprovedCli, AChordOverItsThirdIsWrittenAsAnInversionAndOverItsRootIsNot) {
    // C major over E2, then A minor over A2, then C major over C2, three seconds each: the
    // improved .lab names the bass of the first; the default mode never writes one.
    wavtest::Signal s = steadyChord(44100, {40, 60, 64, 67}, 3.0);
    for (const std::vector<double>& notes : {std::vector<double>{45, 57, 60, 64}, {36, 60, 64, 67}}) {
        const wavtest::Signal next = steadyChord(44100, notes, 3.0);
        s.insert(s.end(), next.begin(), next.end());
    }
    const fs::path wav = stereoWav("inversion.wav", s);
    const auto improved = run({"-x", wav.string(), "-rb", "-n", "--improved", "--lab", "-"});
    ASSERT_EQ(improved.exitCode, 0) << improved.err;
    EXPECT_EQ(labelAt(improved.out, 1.5), "C:maj/3") << improved.out;
    EXPECT_EQ(labelAt(improved.out, 4.5), "A:min") << improved.out;
    EXPECT_EQ(labelAt(improved.out, 7.5), "C:maj") << improved.out;
    const auto plain = run({"-x", wav.string(), "-rb", "-n", "--lab", "-"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out.find('/'), std::string::npos) << plain.out;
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

// A value the load refuses fails the run with its text and is not stored by -y: the store
// keeps what an earlier save left, and later runs from it go on as before.
TEST_F(ImprovedCli, ARefusedValueFailsTheRunAndLeavesTheStoreAsItWas) {
    const fs::path wav = progression("p.wav", 44100);
    const std::string sourceNote = " (parameter file " + folder.string() + "/detect.params)\n";
    struct Case {
        const char* what;
        std::string params;
        std::vector<std::string> extra;
        std::string error; // empty: loaded and stored
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"a block beyond the largest",
         "detector_SamplesPerBuffer 2147483648\n",
         {},
         "Detector: detector_SamplesPerBuffer of 2147483648 is more than the largest block, 4194304 frames",
         ""},
        {"an improved frame of none, the mode asked for",
         "improved_FrameLength 0\n",
         {"--improved"},
         "Detector: improved_FrameLength out of range",
         ""},
        {"an improved frame of none in the default mode",
         "improved_FrameLength 0\n",
         {},
         "Detector: improved_FrameLength out of range",
         ""},
        {"a cut-off above the decimated band, the mode turned on by the file",
         "detector_ImprovedMode 1\nimproved_LowPassCutoff 3000\n",
         {},
         "Detector: improved_LowPassCutoff must lie below half the decimated rate",
         ""},
        {"a bass weight that is no number",
         "improved_BassWeight nan\n",
         {"--improved"},
         "Detector: improved_BassWeight of nan must lie between 0 and 10",
         ""},
        {"values in range",
         "improved_BassWeight 0.3\ndetector_SamplesPerBuffer 8192\n",
         {"--improved"},
         "",
         "improved_BassWeight=0.3\n"},
    };
    const fs::path store = folder / "Velmora" / "Tonalyx.conf";
    const std::string earlier = "[Parameters]\nimproved_SwitchPenalty=0.35\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(store.parent_path());
        std::ofstream(store) << earlier;
        std::ofstream(file("detect.params")) << c.params;
        std::vector<std::string> args = {"-x", wav.string(), folder.string(), "-rd", "-n", "-y"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto saved = run(args);
        if (!c.error.empty()) {
            EXPECT_EQ(saved.exitCode, 1);
            EXPECT_EQ(saved.err, c.error + sourceNote);
            EXPECT_EQ(readFile(store), earlier);
        } else {
            EXPECT_EQ(saved.exitCode, 0) << saved.err;
            EXPECT_NE(readFile(store).find(c.stored), std::string::npos) << readFile(store);
        }
        // Without the file, the store's values serve the next runs of either mode.
        fs::remove(file("detect.params"));
        for (const char* source : {"-rd", "-rr"}) {
            for (const bool improved : {false, true}) {
                std::vector<std::string> later = {"-x", wav.string(), folder.string(), source, "-n"};
                if (improved)
                    later.push_back("--improved");
                const auto next = run(later);
                EXPECT_EQ(next.exitCode, 0) << source << (improved ? " --improved: " : ": ") << next.err;
            }
        }
    }
}

// Every improved value has a range: a value outside it, or one that is no number, fails the
// load with the parameter's name (and the value, where the text gives one); the built-in
// values and those the evaluation tried load and find the chords.
TEST_F(ImprovedCli, ImprovedValuesOutsideTheirRangesAreRefusedAtTheLoad) {
    // C, A minor and F, eight seconds in all.
    wavtest::Signal s = steadyChord(44100, cMajor, 8.0 / 3);
    for (const std::vector<double>& notes : {aMinor, std::vector<double>{53, 57, 60}}) {
        const wavtest::Signal next = steadyChord(44100, notes, 8.0 / 3);
        s.insert(s.end(), next.begin(), next.end());
    }
    const fs::path wav = stereoWav("cafmaj.wav", s);
    const std::string sourceNote = " (parameter file " + folder.string() + "/detect.params)\n";
    const auto scan = [&](const std::string& params) {
        std::ofstream(file("detect.params")) << params;
        return run({"-x", wav.string(), folder.string(), "-rd", "-n", "--improved", "--lab", "-"});
    };
    struct Refused {
        std::string params;
        std::string error;
    };
    const std::string wholeFrom = " must be a whole number from ";
    const std::vector<Refused> refused = {
        {"improved_BassWeight nan", "improved_BassWeight of nan must lie between 0 and 10"},
        {"improved_BassWeight -0.1", "improved_BassWeight of -0.1 must lie between 0 and 10"},
        {"improved_TypeWeight nan", "improved_TypeWeight of nan must lie between 0 and 10"},
        {"improved_TypeWeight 11", "improved_TypeWeight of 11 must lie between 0 and 10"},
        {"improved_SwitchPenalty -inf", "improved_SwitchPenalty of -inf must lie between 0 and 100"},
        {"improved_SwitchPenalty inf", "improved_SwitchPenalty of inf must lie between 0 and 100"},
        {"improved_BassLowNote 1e30", "improved_BassLowNote of 1e+30 must lie between 0 and 127"},
        {"improved_BassHighNote -1", "improved_BassHighNote of -1 must lie between 0 and 127"},
        {"improved_TuningLowest nan", "improved_TuningLowest of nan must lie between 0 and 48000"},
        {"improved_TuningHighest 1e9", "improved_TuningHighest of 1e+09 must lie between 0 and 48000"},
        {"improved_TuningRange -3", "improved_TuningRange of -3 must lie between 0 and 200"},
        {"improved_TuningPrior nan", "improved_TuningPrior of nan must lie between 0 and 1000"},
        {"improved_TuningQuantum 0.6", "improved_TuningQuantum of 0.6 must lie between 0 and 0.5"},
        {"improved_ScanFixedLag nan", "improved_ScanFixedLag of nan must lie between 0 and 1"},
        {"improved_ResultOffset 1.5", "improved_ResultOffset of 1.5 must lie between 0 and 1"},
        {"improved_SilenceRange inf", "improved_SilenceRange of inf must lie between 0 and 200"},
        {"improved_LowPassCutoff nan", "improved_LowPassCutoff of nan must lie between 1 and 48000"},
        {"improved_HighestFrequency 0", "improved_HighestFrequency of 0 must lie between 1 and 48000"},
        {"improved_InversionRatio 0.9", "improved_InversionRatio of 0.9 must lie between 1 and 1000"},
        {"improved_InversionDecay 1.1", "improved_InversionDecay of 1.1 must lie between 0 and 1"},
        // Ranges that were checked before, with the texts they had.
        {"improved_FrameLength nan", "improved_FrameLength out of range"},
        {"improved_WindowLength 3000", "improved_WindowLength must be a power of two from 16 to 65536"},
        {"improved_HopsPerFrame nan", "improved_HopsPerFrame must divide improved_WindowLength"},
        {"improved_LowPassTaps inf", "improved_LowPassTaps" + wholeFrom + "2 to 1024"},
        {"improved_DecisionLag 0", "improved_DecisionLag" + wholeFrom + "1 to 4096"},
        {"improved_HarmonicCount 9", "improved_HarmonicCount" + wholeFrom + "0 to 8"},
        {"improved_HarmonicShare nan",
         "improved_HarmonicShare and improved_HarmonicDecay must be from 0 to 1"},
        {"improved_HarmonicDecay -0.1",
         "improved_HarmonicShare and improved_HarmonicDecay must be from 0 to 1"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.params);
        const auto result = scan(r.params + "\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "Detector: " + r.error + sourceNote);
        EXPECT_EQ(result.out, "");
    }

    // The built-in values (named in the file), those the evaluation tried and each end of
    // the ranges load and find C, A minor and F.
    std::string builtIns;
    for (const ParameterDefinition& row : improvedParameterDefinitions)
        builtIns += std::string(row.name) + " " + formatParameterValue(row.builtIn) + "\n";
    const std::vector<std::string> loaded = {
        builtIns,
        "improved_TypeWeight 0.02\nimproved_SwitchPenalty 0.2\n",
        "improved_TypeWeight 0.8\nimproved_SwitchPenalty 0.6\nimproved_BassWeight 0.1\n",
        "improved_BassLowNote 21\nimproved_BassHighNote 54\nimproved_HarmonicShare 1\n",
        "improved_HarmonicShare 0.6\nimproved_HarmonicDecay 0.6\nimproved_HarmonicCount 1\n",
        "improved_ScanFixedLag 1\nimproved_DecisionLag 6\nimproved_BassWeight 0.3\n",
        "improved_TuningQuantum 0\nimproved_BassWeight 0\nimproved_SwitchPenalty 0\n",
        "improved_InversionRatio 1\nimproved_InversionDecay 0\n",
        "improved_InversionRatio 1000\nimproved_InversionDecay 1\n",
    };
    for (const std::string& params : loaded) {
        SCOPED_TRACE(params);
        const auto result = scan(params);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(labelAt(result.out, 1.3), "C:maj") << result.out;
        EXPECT_EQ(labelAt(result.out, 4.0), "A:min") << result.out;
        EXPECT_EQ(labelAt(result.out, 6.7), "F:maj") << result.out;
    }
}

// The reports and the trace say which mode made them, with the improved values in force and
// the switch at 1 however the mode was turned on; the csv-header scores' parameter hash
// tells the modes and the improved values apart.
TEST_F(ImprovedCli, ReportsTraceAndHashSayWhichModeMadeThem) {
    const fs::path wav = progression("p.wav", 44100);
    std::ofstream(file("p.lab")) << "0 3 C:maj\n3 6 A:min\n";
    struct Case {
        const char* what;
        std::vector<std::string> args; // source and mode
        std::string params;            // the parameter file, read with -rd
        std::string mode;
        std::string switchPenalty; // "" in the default mode
    };
    const std::vector<Case> cases = {
        {"default mode", {"-rb"}, "", "default", ""},
        {"--improved", {"-rb", "--improved"}, "", "improved", "0.3"},
        {"--improved with a value of the file",
         {"-rd", "--improved"},
         "improved_SwitchPenalty 0.35\n",
         "improved",
         "0.35"},
        {"the parameter file's switch", {"-rd"}, "detector_ImprovedMode 2\n", "improved", "0.3"},
    };
    std::vector<std::string> hashes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file("detect.params")) << c.params;
        std::vector<std::string> args = {"-x",
                                         wav.string(),
                                         folder.string(),
                                         "-o",
                                         file("trace.txt").string(),
                                         "--json",
                                         file("p.json").string(),
                                         "--csv",
                                         file("p.csv").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const bool improved = c.mode == "improved";

        const std::string json = readFile(file("p.json"));
        EXPECT_NE(json.find("    \"blockLength\": 16384,\n    \"mode\": \"" + c.mode +
                            "\",\n    \"parameterSource\": "),
                  std::string::npos)
            << json.substr(0, 300);
        EXPECT_EQ(json.find("\"improved\": {\n      \"detector_ImprovedMode\": 1,\n") != std::string::npos,
                  improved)
            << json.substr(0, 2000);
        EXPECT_EQ(json.find("      \"improved_SwitchPenalty\": " + c.switchPenalty + ",\n") !=
                      std::string::npos,
                  improved);

        const std::string csv = readFile(file("p.csv"));
        EXPECT_NE(csv.find("# block length: 16384\n# mode: " + c.mode + "\n# parameter source: "),
                  std::string::npos)
            << csv.substr(0, 300);
        EXPECT_EQ(csv.find("\n# improved detector_ImprovedMode = 1\n") != std::string::npos, improved);
        EXPECT_EQ(csv.find("\n# improved improved_SwitchPenalty = " + c.switchPenalty + "\n") !=
                      std::string::npos,
                  improved);

        const std::string trace = readFile(file("trace.txt"));
        EXPECT_EQ(trace.find("\nDetection mode: improved") != std::string::npos, improved);
        EXPECT_EQ(trace.find("\nImproved detector_ImprovedMode = 1\n") != std::string::npos, improved);
        EXPECT_EQ(trace.find("\nImproved detector_ImprovedMode = 0\n"), std::string::npos);

        // The hash: the fourth field of the csv-header row.
        const fs::path scores = file("scores.csv");
        fs::remove(scores);
        std::vector<std::string> scored = {
            "-e", "x", wav.string(), folder.string(), "--scores-format", "csv-header", "-v", scores.string()};
        scored.insert(scored.end(), c.args.begin(), c.args.end());
        const auto score = run(scored);
        ASSERT_EQ(score.exitCode, 0) << score.err;
        std::istringstream rows(readFile(scores));
        std::string header, row;
        std::getline(rows, header);
        std::getline(rows, row);
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell.size() >= 2 && cell.front() == '"' ? cell.substr(1, cell.size() - 2)
                                                                     : cell);
        ASSERT_GE(fields.size(), 4u) << row;
        EXPECT_EQ(fields[3].size(), 16u) << row;
        hashes.push_back(fields[3]);
    }
    // The default run, the improved run on the same values, and one with another improved
    // value each have their own hash; the file's switch and --improved, running the same
    // values, have the same.
    EXPECT_NE(hashes[0], hashes[1]);
    EXPECT_NE(hashes[1], hashes[2]);
    EXPECT_NE(hashes[0], hashes[3]);
}
