// The reports of a run assembled by RunOutputs on a synthesized WAV file: the same reports
// as the sinks give when added by hand, a sink only for each stream given, every file
// closed after the run and the first report that lost text named, and the recall of the
// run's chords against a .lab reference.
#include "run/run_outputs.h"

#include <gtest/gtest.h>

#include <array>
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

// The order .lab, JSON, CSV is shared by the arrays of streams, targets and flags in these tests,
// and it is also the order in which a lost report is named.
const std::array<const char*, 3> reportNames = {"out.lab", "out.json", "out.csv"};

// Provides a recording with two chords and the provenance that the report writers receive, so that
// runs in separate sessions can be compared byte for byte.
class RunOutputsTest : public ScanFolder {
protected:
    void SetUp() override {
        // The base fixture comes first, since the WAV file below is made through it.
        ScanFolder::SetUp();
        // The recording is 1.5 s of C major followed by 1.7 s of A minor. The recall test relies
        // on the sum of 3.2 s.
        wavtest::Signal s = steadyChord(44100, cMajor, 1.5);
        wavtest::append(s, steadyChord(44100, aMinor, 1.7));
        wav = monoWav("song.wav", s);
        provenance.programVersion = "test";
        provenance.inputFile = wav.string();
    }

    // Scans with built-in parameters and without a trace. The caller has to keep the options alive
    // during the run, because the run reports its failure in their errorText.
    std::unique_ptr<RunOptions> scanOptions() const {
        RunOptions* parsed = nullptr;
        EXPECT_EQ(parseRunOptions({"-x", wav.string(), "-rb", "-n"}, parsed), 0);
        return std::unique_ptr<RunOptions>(parsed);
    }

    // A report file of the run and the number of times it was closed.
    struct Report {
        FILE* stream = nullptr;
        int closes = 0;
        // Makes the close function report lost text although the real close went well, which
        // stands for an error that shows up only when the last text is flushed.
        bool closeFails = false;
    };

    // Opens a report file and returns a target whose close function counts its calls. That
    // function refers to the Report, so the Report must outlive the target and the outputs built
    // from it.
    ReportTarget target(Report& report, const std::string& name) {
        report.stream = std::fopen(file(name).c_str(), "w");
        EXPECT_NE(report.stream, nullptr) << name;
        return ReportTarget{report.stream, file(name).string(), [&report] {
                                ++report.closes;
                                // The stream is closed for real even when a failure is to be
                                // reported, so the text reaches the file and no handle is left
                                // open.
                                const bool closed = std::fclose(report.stream) == 0;
                                return closed && !report.closeFails;
                            }};
    }

    fs::path wav;
    ReportProvenance provenance;
};

} // namespace

TEST_F(RunOutputsTest, ReportsAreThoseOfTheSinksAddedByHand) {
    // Filled in a scope of its own, so the first run and its session are gone before the second
    // run starts and nothing can carry over.
    std::array<std::string, 3> byHand;
    {
        auto options = scanOptions();
        SessionState session;
        AnalysisRun run(*options, session);
        std::array<FILE*, 3> streams{};
        for (size_t i = 0; i < streams.size(); ++i)
            streams[i] = std::fopen(file(std::string("hand-") + reportNames[i]).c_str(), "w");
        LabWriter lab(streams[0], wav);
        JsonWriter json(streams[1], provenance, wav);
        CsvWriter csv(streams[2], provenance);
        run.addSink(lab);
        run.addSink(json);
        run.addSink(csv);
        run.runAndCapture();
        ASSERT_EQ(options->errorText, "");
        // The writers finish while their streams are still open, because ending a report may still
        // write text.
        EXPECT_TRUE(lab.finish() && json.finish() && csv.finish());
        for (size_t i = 0; i < streams.size(); ++i) {
            // Closing flushes the buffered text; reading the file back before this could give a
            // shortened report.
            std::fclose(streams[i]);
            byHand[i] = readFile(file(std::string("hand-") + reportNames[i]));
        }
    }
    auto options = scanOptions();
    SessionState session;
    AnalysisRun run(*options, session);
    std::array<Report, 3> reports;
    RunOutputs outputs(run, options->waveFile,
                       {target(reports[0], reportNames[0]), target(reports[1], reportNames[1]),
                        target(reports[2], reportNames[2]), ""},
                       provenance);
    EXPECT_FALSE(outputs.evaluates());
    run.runAndCapture();
    ASSERT_EQ(options->errorText, "");
    // finish() also closes the streams through the targets, so the files can be read back right
    // after it.
    EXPECT_EQ(outputs.finish(), "");
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(reportNames[i]);
        EXPECT_EQ(reports[i].closes, 1);
        EXPECT_FALSE(byHand[i].empty());
        EXPECT_EQ(readFile(file(reportNames[i])), byHand[i]);
    }
}

TEST_F(RunOutputsTest, OnlyTheReportsGivenAreWrittenAndTheFirstThatLostTextIsNamed) {
    struct Case {
        const char* what;
        std::array<bool, 3> given;
        std::array<bool, 3> closeFails;
        std::string error; // with FOLDER for the scratch folder
    };
    const std::vector<Case> cases = {
        {"all written", {true, true, true}, {false, false, false}, ""},
        {"the .lab alone", {true, false, false}, {false, false, false}, ""},
        {"JSON and CSV", {false, true, true}, {false, false, false}, ""},
        {"none", {false, false, false}, {false, false, false}, ""},
        {"JSON lost text",
         {true, true, true},
         {false, true, false},
         "unable to write --json file (FOLDER/out.json)"},
        {"JSON and CSV lost text",
         {true, true, true},
         {false, true, true},
         "unable to write --json file (FOLDER/out.json)"},
        {"the .lab and CSV lost text",
         {true, true, true},
         {true, false, true},
         "unable to write --lab file (FOLDER/out.lab)"},
        {"CSV alone lost text",
         {false, false, true},
         {false, false, true},
         "unable to write --csv file (FOLDER/out.csv)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the file names, and a file left by the row before would spoil the check
        // that a report not asked for does not exist.
        for (const char* name : reportNames)
            fs::remove(file(name));
        auto options = scanOptions();
        SessionState session;
        AnalysisRun run(*options, session);
        std::array<Report, 3> reports;
        // A target left as constructed stands for a report that was not asked for: it has no
        // stream and nothing to close.
        std::array<ReportTarget, 3> targets;
        for (size_t i = 0; i < reports.size(); ++i) {
            reports[i].closeFails = c.closeFails[i];
            if (c.given[i])
                targets[i] = target(reports[i], reportNames[i]);
        }
        RunOutputs outputs(run, options->waveFile, {targets[0], targets[1], targets[2], ""}, provenance);
        run.runAndCapture();
        std::string error = c.error;
        // The scratch path is known only at run time, so the six letters of the placeholder are
        // replaced here. Rows that expect no error have none and stay as they are.
        if (const size_t at = error.find("FOLDER"); at != std::string::npos)
            error.replace(at, 6, folder.string());
        EXPECT_EQ(outputs.finish(), error);
        for (size_t i = 0; i < reports.size(); ++i) {
            SCOPED_TRACE(reportNames[i]);
            // Every report is closed, also after one that lost text.
            EXPECT_EQ(reports[i].closes, c.given[i] ? 1 : 0);
            EXPECT_EQ(fs::exists(file(reportNames[i])), c.given[i]);
            if (c.given[i]) {
                EXPECT_FALSE(readFile(file(reportNames[i])).empty());
            }
        }
    }
}

TEST_F(RunOutputsTest, AReportThatCannotBeWrittenIsNamedByItsPath) {
    auto options = scanOptions();
    SessionState session;
    AnalysisRun run(*options, session);
    // This Linux device accepts the open but fails writes with "No space left on device", so the
    // error shows up when buffered text is flushed.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    RunOutputs outputs(run, options->waveFile, {ReportTarget{full, "/dev/full", {}}, {}, {}, ""}, provenance);
    run.runAndCapture();
    // Here the system's reason follows the path, while the rows above, where only the close
    // function reports a failure, expect the path alone.
    EXPECT_EQ(outputs.finish(), "unable to write --lab file (/dev/full: No space left on device)");
    // The target was given no close function, so the stream still belongs to the test.
    std::fclose(full);
}

// The first run writes its own chords as the .lab reference and the second run is measured against
// it. Since equal input gives equal chords, a recall below 1 would point to the writer, the reader
// or the comparison.
TEST_F(RunOutputsTest, TheRecallComparesTheRunsChordsWithTheReference) {
    {
        auto options = scanOptions();
        SessionState session;
        AnalysisRun run(*options, session);
        Report lab;
        RunOutputs outputs(run, options->waveFile, {target(lab, "reference.lab"), {}, {}, ""}, provenance);
        run.runAndCapture();
        // Must come before the second run: finish() closes reference.lab, and an unflushed file
        // would be an incomplete reference.
        ASSERT_EQ(outputs.finish(), "");
    }
    auto options = scanOptions();
    SessionState session;
    AnalysisRun run(*options, session);
    RunOutputs outputs(run, options->waveFile, {{}, {}, {}, file("reference.lab").string()}, provenance);
    ASSERT_TRUE(outputs.evaluates());
    run.runAndCapture();
    EXPECT_EQ(outputs.finish(), "");
    std::vector<std::string> warnings;
    const ChordRecall recall = outputs.evaluate(false, warnings);
    EXPECT_TRUE(warnings.empty());
    // The weight is the compared time in seconds, 1.5 + 1.7 = 3.2. The tolerance leaves room for
    // rounding of the times in the .lab text.
    EXPECT_NEAR(recall.rootWeighed, 3.2, 0.01);
    EXPECT_DOUBLE_EQ(recall.root(), 1.0);
    EXPECT_DOUBLE_EQ(recall.majmin(), 1.0);
}
