// The report sinks fed by an AnalysisRun on synthesized WAV files: the .lab stretches
// at block boundaries for other block lengths and rates, the text escaping of the JSON
// and CSV reports, and reports of a run that fails before its first block.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/csv_writer.h"
#include "run/json_writer.h"
#include "run/lab_writer.h"
#include "run/run_options.h"
#include "run/scan_fixture.h"

using namespace scantest;
using namespace tonalyx;

namespace {

// Holds copies of the report texts and the run's outcome, as the run, its options and its writers
// are gone once scanWithReports returns. An empty errorText means the run succeeded.
struct SinkRun {
    std::string lab;
    std::string json;
    std::string csv;
    std::string errorText;
    int32_t blockLength = 0;
};

class ReportSinks : public ScanFolder {
protected:
    // A scan with every report sink attached, each to its own file.
    SinkRun scanWithReports(const fs::path& wav, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-x", wav.string(), "-rb", "-n"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunOptions* parsed = nullptr;
        EXPECT_EQ(parseRunOptions(args, parsed), 0);
        // Options and session are declared before the run that is built on them, so they are
        // destroyed after it.
        std::unique_ptr<RunOptions> options(parsed);
        SessionState session;
        AnalysisRun run(*options, session);
        FILE* lab = std::fopen(file("out.lab").c_str(), "w");
        FILE* json = std::fopen(file("out.json").c_str(), "w");
        FILE* csv = std::fopen(file("out.csv").c_str(), "w");
        ReportProvenance provenance;
        provenance.programVersion = "test";
        provenance.inputFile = wav.string();
        LabWriter labWriter(lab, wav);
        JsonWriter jsonWriter(json, provenance, wav);
        CsvWriter csvWriter(csv, provenance);
        // All three writers are attached before the run starts, so they report on the same blocks.
        run.addSink(labWriter);
        run.addSink(jsonWriter);
        run.addSink(csvWriter);
        run.runAndCapture();
        // The order matters: finish() needs the file still open, and fclose() writes out what
        // stdio has buffered. Read back any earlier, a report could lack its end.
        EXPECT_TRUE(labWriter.finish());
        EXPECT_TRUE(jsonWriter.finish());
        EXPECT_TRUE(csvWriter.finish());
        std::fclose(lab);
        std::fclose(json);
        std::fclose(csv);
        SinkRun r;
        r.lab = readFile(file("out.lab"));
        r.json = readFile(file("out.json"));
        r.csv = readFile(file("out.csv"));
        // A failed run leaves its message in the options, so a test can check the failure and
        // still look at the reports.
        r.errorText = options->errorText;
        r.blockLength = run.shape().blockLength;
        return r;
    }
};

} // namespace

TEST_F(ReportSinks, LabStretchesStartAtBlockBoundaries) {
    struct Case {
        int rate;
        double firstSeconds;
        double secondSeconds;
    };
    // The sample rate varies because the block length is taken from the run's shape, not from a
    // constant, and the boundaries in seconds move with both.
    for (const Case& c : std::vector<Case>{{44100, 1.5, 1.7}, {48000, 2.0, 1.0}, {32000, 1.2, 2.0}}) {
        wavtest::Signal s = steadyChord(c.rate, cMajor, c.firstSeconds);
        wavtest::append(s, steadyChord(c.rate, aMinor, c.secondSeconds));
        const fs::path wav = monoWav("song.wav", s, c.rate);
        const SinkRun r = scanWithReports(wav);
        ASSERT_EQ(r.errorText, "") << c.rate;
        ASSERT_GT(r.blockLength, 0);
        double start = 0, end = 0, lastEnd = 0;
        char label[32] = {};
        int lines = 0;
        const char* at = r.lab.c_str();
        int used = 0;
        std::vector<std::string> labels;
        // %n stores how many characters were read without counting as a conversion, so a full line
        // still gives 3 and the text advances by exactly that line. %31s leaves room for the
        // terminator in label. A line of another form ends the loop.
        while (std::sscanf(at, "%lf %lf %31s\n%n", &start, &end, label, &used) == 3) {
            // Stretches join without gap or overlap, and as lastEnd begins at 0 the first one must
            // start at 0.
            EXPECT_NEAR(start, lastEnd, 1e-6) << c.rate;
            // Turns the start back into a count of blocks, which must be nearly whole. With blocks
            // of 16384 frames at 44100 Hz, a start of 1.486077 s gives about 3.9999997, close
            // enough to 4; the tolerance absorbs the rounding to six decimals.
            const double blocks = start * c.rate / r.blockLength;
            EXPECT_NEAR(blocks, static_cast<double>(static_cast<long>(blocks + 0.5)), 1e-3)
                << c.rate << " " << start;
            labels.emplace_back(label);
            lastEnd = end;
            at += used;
            ++lines;
        }
        // The loop has to have consumed the whole text, or a malformed line would pass unseen.
        EXPECT_EQ(*at, '\0') << r.lab;
        // One stretch per chord at least. More are allowed, since only the first and last labels
        // are checked and the block holding the change mixes both chords.
        ASSERT_GE(lines, 2) << r.lab;
        EXPECT_EQ(labels.front(), "C:maj") << c.rate;
        EXPECT_EQ(labels.back(), "A:min") << c.rate;
        // The last stretch ends with the audio itself, which need not be a block boundary.
        EXPECT_NEAR(lastEnd, static_cast<double>(s.size()) / c.rate, 1e-6) << c.rate;
    }
}

TEST_F(ReportSinks, TextsAreEscapedForTheirFormat) {
    const std::vector<std::pair<std::string, std::string>> json = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"tab\there", "\"tab\\there\""},
        {"line\nbreak", "\"line\\nbreak\""},
        {std::string("\x01", 1), "\"\\u0001\""},
    };
    for (const auto& [text, expected] : json)
        EXPECT_EQ(jsonString(text), expected) << text;
    // A CSV field is quoted only when it holds a comma, a quote or a line break. Inner quotes are
    // doubled, and the line break stays as it is, unlike in JSON.
    const std::vector<std::pair<std::string, std::string>> csv = {{"C:maj", "C:maj"},
                                                                  {"a,b", "\"a,b\""},
                                                                  {"say \"x\"", "\"say \"\"x\"\"\""},
                                                                  {"two\nlines", "\"two\nlines\""}};
    for (const auto& [text, expected] : csv)
        EXPECT_EQ(csvField(text), expected) << text;
}

TEST_F(ReportSinks, ReportsOfARunThatFailsAreStillWhole) {
    // Never created, so the run fails before any block reaches the sinks.
    const fs::path missing = file("missing.wav");
    const SinkRun r = scanWithReports(missing);
    EXPECT_NE(r.errorText.find("unable to locate or read wave file"), std::string::npos) << r.errorText;
    // The .lab format has no header here, so without stretches the file is empty, while the JSON
    // keeps its provenance and closes both arrays.
    EXPECT_EQ(r.lab, "");
    EXPECT_EQ(r.json.rfind("{\n  \"schemaVersion\": 1,\n  \"provenance\": {", 0), 0u) << r.json;
    EXPECT_NE(r.json.find("\"blocks\": [],\n  \"segments\": []\n}\n"), std::string::npos) << r.json;
    EXPECT_EQ(r.csv.rfind("# schema version: 1\n# program: tonalyx-cli test\n", 0), 0u) << r.csv;
    // The column names follow the provenance lines even when no row comes after them.
    EXPECT_NE(r.csv.find("\nblock,sample,time,key,"), std::string::npos) << r.csv;
}
