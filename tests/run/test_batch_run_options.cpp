// The options of a batch's runs: for a table of batch option vectors and recordings, the
// value each recording's run gets equals the parse of the option vector of that run, as
// the batch built it for every recording before ("the batch's vector, FILE [FOLDER], then
// -o TRACE or -n", with the improved switch set after the parse). Run in a scratch current
// folder, since -rf looks for its file there.
#include "run/batch_run_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

class BatchOptionsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        root = fs::temp_directory_path() / ("tonalyx-batch-options-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "tools");
        std::ofstream(root / "my.params") << "x\n";
        fs::current_path(root);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(root);
    }

    fs::path previous;
    fs::path root;
};

struct Job {
    std::string wave;
    std::string workFolder;
    std::string trace;
};

// The option vector of a recording's run as the batch has always built it.
std::vector<std::string> jobVector(const std::vector<std::string>& batch, const Job& job) {
    std::vector<std::string> vector = batch;
    vector.push_back(job.wave);
    if (!job.workFolder.empty())
        vector.push_back(job.workFolder);
    if (job.trace.empty()) {
        vector.push_back("-n");
    } else {
        vector.push_back("-o");
        vector.push_back(job.trace);
    }
    return vector;
}

} // namespace

TEST_F(BatchOptionsFolder, EachRecordingsValueEqualsTheParseOfItsVector) {
    const std::vector<std::vector<std::string>> batches = {
        {"-x"},
        {"-e", "run7"},
        {"-e", "run7", "-v", ""},
        {"-x", "-k", "-rb", "-d5", "-f16"},
        {"-x", "-rf", "my.params", "-y"},
        {"-x", "-o", ""},
        {"-x", "-s", "-k+", "-rr"},
        {"/x", "/n"},
        // Not a batch's: no recording run, or a positional argument of its own.
        {"-n"},
        {"-x", "first.wav"},
    };
    const std::vector<Job> jobs = {
        {"song.wav", "", ""},
        {"/music/a b/song.wav", "tools", (root / ".song.trace.part-1-0").string()},
        {"sub/-x.wav", "/music/tools", ""},
        // Names the option vector reads as options, and no name.
        {"-x.wav", "", ""},
        {"/no-such-recording.wav", "", "t.trace"},
        {"song.wav", "/no-such-folder", ""},
        {"song.wav", "-f8", ""},
        {"", "", ""},
    };
    for (const bool improved : {false, true}) {
        for (const auto& batch : batches) {
            BatchRunOptions options;
            RunOptions start;
            start.improvedMode = improved;
            ASSERT_EQ(options.read(batch, start), 0) << ::testing::PrintToString(batch);
            for (const Job& job : jobs) {
                const std::vector<std::string> vector = jobVector(batch, job);
                SCOPED_TRACE(::testing::PrintToString(vector) + (improved ? " improved" : ""));
                EXPECT_EQ(options.jobOptionVector(job.wave, job.workFolder, job.trace), vector);
                RunOptions* parsed = nullptr;
                const int32_t expectedResult = parseRunOptions(vector, parsed);
                std::unique_ptr<RunOptions> expected(parsed);
                if (expectedResult == 0)
                    expected->improvedMode = improved;

                RunOptions value;
                EXPECT_EQ(options.jobOptions(job.wave, job.workFolder, job.trace, value), expectedResult);
                EXPECT_EQ(value.errorText, expected->errorText);
                if (expectedResult == 0) {
                    EXPECT_TRUE(value == *expected);
                }
            }
        }
    }
}

TEST_F(BatchOptionsFolder, TheVectorIsReadAsTheRunOfAProbeRecording) {
    struct Case {
        std::vector<std::string> batch;
        int32_t result;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-e", "run7", "-v", "s.csv"}, 0, ""},
        {{"-x", "-rf"}, 3, "\nDetector error: specified or default parameter file not found\n"},
        {{"-x", "-o"}, 3, "\nDetector error: wave file must be specified first with /p\n"},
        {{"-x", "-q"}, 3, "throwing a test exception"},
        {{"-x", "-w"}, 3, "\nDetector error: unrecognized option (-w)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.batch));
        std::vector<std::string> probe = c.batch;
        probe.push_back("probe.wav");
        RunOptions* parsed = nullptr;
        const int32_t parseResult = parseRunOptions(probe, parsed);
        std::unique_ptr<RunOptions> expected(parsed);
        expected->improvedMode = true;

        BatchRunOptions options;
        RunOptions start;
        start.improvedMode = true;
        EXPECT_EQ(options.read(c.batch, start), c.result);
        EXPECT_EQ(parseResult, c.result);
        EXPECT_EQ(options.options().errorText, c.error);
        EXPECT_TRUE(options.options() == *expected);
    }
}
