// Scored experiment runs end to end: synthesized chord recordings scanned against
// annotation files beside them, the score line in the shared scoring file and on standard
// output, runs that cannot be scored, and tonalyx-cli processes writing one scoring file
// at once or after a writer died holding its lock.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/session_state.h"
#include "platform/named_lock.h"
#include "platform/sync_holders.h"
#include "run/analysis_run.h"
#include "run/run_options.h"
#include "run/scan_fixture.h"
#include "run/score_recording.h"

using namespace tonalyx;

// Checks the score a run records by comparing it with recordings and annotations built to known
// answers. Each test has the fixture write a WAV and, where wanted, a .cho file beside it, then
// starts a run either inside this process through run() or as a real child process through
// spawnCli() and waitExit(). In-process runs give back error text, standard error and the scorer's
// totals, while child processes are judged by exit status and their redirected output. Both ways
// append to the one path in scores, which scoreLines() splits strictly, so a torn or mixed line
// fails the test.
extern char** environ;

using namespace scantest;

namespace {

// The tests that start child processes skip themselves when this executable is absent, so the
// in-process tests still work in a build without it.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

constexpr int rate = 44100;
// A block is scored against the point in force at its end plus the look-ahead window
// (44 x 766 frames at 44100 Hz); annotations placed that late match the sound exactly.
constexpr int32_t annotationDelay = blockFrames + 44 * 766;

// C, Am, F, G as played; the annotation that names them, and one naming chords whose
// tones are not all there.
const std::vector<std::vector<double>> progression = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
// Runs parallel to progression: entry i names the chord played i-th, so reordering one list
// without the other turns the expected high scores into low ones.
const std::vector<std::string> rightNames = {"C", "Am", "F", "G"};
// Every name here shares no pitch class with the chord played at its position. C (C, E, G) is
// annotated as C# (C#, F, G#), for example, which is why the score is expected close to zero and
// not merely lower.
const std::vector<std::string> wrongNames = {"C#", "F#", "D#", "G#"};

class ScoredRun : public ScanFolder {
protected:
    // The base set-up comes first because the lines after it use its folder. The environment
    // variable is set for the whole process, so programs started later by spawnCli() inherit the
    // same settings folder.
    void SetUp() override {
        ScanFolder::SetUp();
        // The built-in parameters only (-rb), and a settings folder of the test's own.
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        // Only the path is prepared. Several tests rely on the file not existing until a run
        // writes a line.
        scores = file("scores.csv");
    }

    // Writes the progression back to back, repeats times over, as a mono WAV and returns its path.
    // At 2 seconds per chord the chords start at 0, 2, 4 and 6 s, giving 8 s or 352800 frames.
    // Calling it again with the same name replaces the recording.
    fs::path recording(const std::string& name, double secondsPerChord, int repeats = 1) {
        wavtest::Signal s;
        double t = 0.0;
        for (int r = 0; r < repeats; ++r)
            for (const auto& c : progression) {
                wavtest::addChord(s, rate, c, t, secondsPerChord, 0.1,
                                  wavtest::ToneShape{4, 0.5, 0.0, 0.01, 0.01});
                t += secondsPerChord;
            }
        return monoWav(name, s, rate);
    }

    // Writes one score point per chord into the .cho file with the recording's base name, so names
    // and secondsPerChord must match those given to recording(). If repeats is smaller than the
    // recording's, no points are written for the later rounds.
    void annotate(const fs::path& wav, const std::vector<std::string>& names, double secondsPerChord,
                  int repeats = 1) {
        // The path is copied first because replace_extension changes the object it is called on,
        // and wav must keep its own name.
        std::ofstream cho(fs::path(wav).replace_extension(".cho"), std::ios::binary);
        cho << "# made by the test\n";
        int index = 0;
        for (int r = 0; r < repeats; ++r)
            for (const auto& n : names) {
                // Frame at which the chord begins to sound; the delay is added when the point is
                // written. With 2 seconds per chord, index 3 gives 3 x 2 x 44100 = 264600, plus
                // annotationDelay.
                const int32_t start = static_cast<int32_t>(index * secondsPerChord * rate);
                cho << "[" << start + annotationDelay << "] (" << n << ") [C] section " << index << "\n";
                ++index;
            }
    }

    // What a test can see of one in-process run. After a failed parse the sum and count stay 0, so
    // a mean may be taken only once errorText is known to be empty.
    struct Outcome {
        int32_t parse = -1;
        std::string errorText;
        std::string stderrText;
        double scoreSum = 0;
        double scoreCount = 0;
    };

    // Parses the arguments as the command line would and carries out the analysis in this process.
    // A parse failure returns early with its text in errorText, the same field that later takes a
    // failure of the run itself, so tests check one place for both.
    Outcome run(const std::vector<std::string>& args) {
        Outcome outcome;
        RunOptions* parsed = nullptr;
        outcome.parse = parseRunOptions(args, parsed);
        // Ownership is taken before the result is looked at, because the options object also
        // carries the error text of a failed parse and has to be freed on both paths.
        std::unique_ptr<RunOptions> options(parsed);
        if (outcome.parse != 0) {
            outcome.errorText = options->errorText;
            return outcome;
        }
        // Declared before the analysis, as options is, so that both objects handed to its
        // constructor are destroyed after it.
        SessionState session;
        auto analysis = std::make_unique<AnalysisRun>(*options, session);
        // Capture starts after parsing, so stderrText holds only what the run prints. It has to be
        // ended before the next capture begins, since the test library allows one capture per
        // stream at a time.
        testing::internal::CaptureStderr();
        analysis->runAndCapture();
        outcome.stderrText = testing::internal::GetCapturedStderr();
        outcome.errorText = options->errorText;
        outcome.scoreSum = analysis->scorer().sum();
        outcome.scoreCount = analysis->scorer().count();
        return outcome;
    }

    fs::path scores;
};

// "score,ID,name\n" lines of a scoring file.
struct ScoreLine {
    double score;
    std::string id;
    std::string name;
};

// Splits unquoted score lines and stops with a test failure at the first malformed one, returning
// those before it. Empty text gives no lines. Quoted fields holding commas or newlines are
// rejected here, so the quoting test compares raw text instead.
std::vector<ScoreLine> scoreLines(const std::string& text) {
    std::vector<ScoreLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t first = line.find(',');
        const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        char* numberEnd = nullptr;
        const double score = std::strtod(line.c_str(), &numberEnd);
        // Whole means ended by a newline, exactly two commas, and a non-empty first field that is
        // a number up to its comma. "0.98,EXP1,right.wav" has its first comma at 4 and strtod
        // stops at 4, so it passes; "12x,A,b" stops at 2 with the comma at 3 and fails. Two
        // writers mixing their bytes would break one of these conditions.
        const bool whole = end != std::string::npos && second != std::string::npos &&
                           line.find(',', second + 1) == std::string::npos && first > 0 &&
                           numberEnd == line.c_str() + first;
        if (!whole) {
            ADD_FAILURE() << "not a whole score line: [" << line << "]";
            break;
        }
        lines.push_back({score, line.substr(first + 1, second - first - 1), line.substr(second + 1)});
        at = end + 1;
    }
    return lines;
}

// Two runs with one identifier: each appends "%g of its mean score,ID,name" to the scoring
// file and shows the mean on standard error.
TEST_F(ScoredRun, EachRunAppendsItsMeanScoreAsALine) {
    struct Recording {
        std::string file;
        const std::vector<std::string>* names; // of the annotation
        double lowest;                         // of the score
        double highest;
    };
    struct Case {
        const char* what;
        double secondsPerChord;
        std::string id;
        std::array<Recording, 2> runs;
        // Every block from the first point in force on is scored: all of the recording's
        // blocks (plus the final zero block) less those before 0 + delay - window - N.
        double leastBlocks;
    };
    const std::vector<Case> cases = {
        {"a matching annotation scores near one, a wrong one near zero",
         6.0,
         "EXP1",
         {{{"right.wav", &rightNames, 0.9501, 1.0}, {"wrong.wav", &wrongNames, 0.0, 0.0499}}},
         60},
        // '%' in the identifier and the name is written unchanged.
        {"percent signs",
         2.0,
         "E%s%d",
         {{{"100%.wav", &rightNames, 0.9, 1.0}, {"100%.wav", &rightNames, 0.9, 1.0}}},
         18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs append, so the previous case's lines have to go before expectedText is built up
        // again from nothing.
        fs::remove(scores);
        std::string expectedText;
        for (const Recording& r : c.runs) {
            const fs::path wav = recording(r.file, c.secondsPerChord);
            annotate(wav, *r.names, c.secondsPerChord);
            Outcome o = run({"-e", c.id, "-rb", wav.string(), "-v", scores.string()});
            ASSERT_EQ(o.errorText, "");
            EXPECT_GT(o.scoreCount, c.leastBlocks) << r.file;
            // The expected line is computed from the scorer's own totals, so the exact text can be
            // compared without fixing the score in the test. Whether the value itself is plausible
            // is checked separately against lowest and highest.
            const double mean = o.scoreSum / o.scoreCount;
            char number[32];
            std::snprintf(number, sizeof number, "%g", mean);
            expectedText += std::string(number) + "," + c.id + "," + r.file + "\n";
            char shown[128];
            // The mean is narrowed to float before it is multiplied, because the text is compared
            // exactly and a calculation in double could round the second decimal differently.
            std::snprintf(shown, sizeof shown, "\n\t%.2f%% score for [%s]\n\n",
                          static_cast<double>(static_cast<float>(mean) * 100.0f), wav.c_str());
            EXPECT_EQ(o.stderrText, shown) << r.file;
            std::printf("%s: %g over %g blocks\n", r.file.c_str(), mean, o.scoreCount);
        }
        const std::string text = readFile(scores);
        EXPECT_EQ(text, expectedText);
        const auto lines = scoreLines(text);
        ASSERT_EQ(lines.size(), c.runs.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].id, c.id) << i;
            EXPECT_EQ(lines[i].name, c.runs[i].file) << i;
            EXPECT_GE(lines[i].score, c.runs[i].lowest) << i;
            EXPECT_LE(lines[i].score, c.runs[i].highest) << i;
        }
    }
}

// Standard output is captured around the whole run while run() captures standard error inside it;
// the two streams do not interfere. The second half puts an earlier line in the scoring file
// first, so that appending to it or truncating it would both be noticed.
TEST_F(ScoredRun, NoScoringFileNameWritesTheLineToStandardOutputAndNoIdentifierNothing) {
    const fs::path wav = recording("100%.wav", 2.0);
    annotate(wav, rightNames, 2.0);

    // An empty scoring file name sends the line to standard output.
    testing::internal::CaptureStdout();
    Outcome c = run({"-e", "OUT", "-rb", wav.string(), "-v", ""});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.errorText, "");
    char number[32];
    std::snprintf(number, sizeof number, "%g", c.scoreSum / c.scoreCount);
    EXPECT_EQ(out, std::string(number) + ",OUT,100%.wav\n");

    // Without an experiment identifier nothing is recorded, and the run does not fail.
    std::ofstream(scores, std::ios::binary) << number << ",EARLIER,100%.wav\n";
    const auto before = readFile(scores);
    Outcome d = run({"-x", "-s", "-n", "-rb", wav.string(), "-v", scores.string()});
    EXPECT_EQ(d.errorText, "");
    EXPECT_EQ(readFile(scores), before);
    EXPECT_NE(d.stderrText.find("% score for ["), std::string::npos);
}

// With an identifier given, a run that ends without a score must fail, with a message naming the
// .cho file, and must leave no scoring file behind. The recording lasts 352800 frames: point
// 99999999 lies far beyond it, while 90000 lies inside it, so a later point in range does not
// rescue an annotation starting at 0.
TEST_F(ScoredRun, UnscoredRunsFailNamingTheAnnotationFile) {
    const fs::path wav = recording("song.wav", 2.0);
    const std::string cho = fs::path(wav).replace_extension(".cho").string();
    struct Unscored {
        const char* what;
        const char* annotation; // nullptr: no file
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Unscored> cases = {
        {"no annotation file",
         nullptr,
         {"-e", "E", "-rb", wav.string(), "-v", scores.string()},
         "\nDetector error: no score: annotation file " + cho +
             " not found or not readable (nor a .lab file beside it)\n"},
        {"comments only",
         "# nothing\n",
         {"-e", "E", "-rb", wav.string(), "-v", scores.string()},
         "\nDetector error: no score: annotation file " + cho +
             " has no valid score point in force in this recording\n"},
        {"first point at 0",
         "[0] (C)\n[90000] (G)\n",
         {"-e", "E", "-rb", wav.string(), "-v", scores.string()},
         "\nDetector error: no score: annotation file " + cho +
             " has no valid score point in force in this recording\n"},
        {"point after the end",
         "[99999999] (C)\n",
         {"-e", "E", "-rb", wav.string(), "-v", scores.string()},
         "\nDetector error: no score: annotation file " + cho +
             " has no valid score point in force in this recording\n"},
        {"recording with scoring",
         "[100] (C)\n",
         {"-e", "E", "-c", "-rb", wav.string(), "-v", scores.string()},
         "\nDetector error: no score: a chord recording run does not read the annotation file " + cho + "\n"},
        {"invalid chord",
         "[100] (H)\n",
         {"-e", "E", "-rb", wav.string(), "-v", scores.string()},
         "MMException during WAV file reading: invalid parameter to function (invalid chord in .CHO file: " +
             cho + ", line 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's annotation, so a null annotation really means no file.
        // Removing a file that is not there is not an error.
        fs::remove(cho);
        if (c.annotation)
            std::ofstream(cho, std::ios::binary) << c.annotation;
        Outcome o = run(c.args);
        EXPECT_EQ(o.errorText, c.error);
        // A mean over zero blocks would be 0/0 and print as nan, so this catches a score shown
        // although nothing was scored.
        EXPECT_EQ(o.stderrText.find("nan"), std::string::npos);
        EXPECT_FALSE(fs::exists(scores));
    }
}

// Without an identifier there is no line to lose, so the same conditions leave errorText empty.
// Standard error must equal the warning exactly, which also rules out a mean being shown after it.
TEST_F(ScoredRun, RunsThatRecordNoScoreLineOnlyWarnWhenNoBlockIsScored) {
    const fs::path wav = recording("song.wav", 2.0);
    const std::string cho = fs::path(wav).replace_extension(".cho").string();
    struct Unscored {
        const char* what;
        const char* annotation; // nullptr: no file
        std::vector<std::string> args;
        std::string warning;
    };
    const std::vector<Unscored> cases = {
        {"no annotation file",
         nullptr,
         {"-x", "-s", "-n", "-rb", wav.string(), "-v", scores.string()},
         "Warning: no score: annotation file " + cho +
             " not found or not readable (nor a .lab file beside it)\n"},
        {"comments only",
         "# nothing\n",
         {"-x", "-s", "-n", "-rb", wav.string()},
         "Warning: no score: annotation file " + cho +
             " has no valid score point in force in this recording\n"},
        {"recording with scoring",
         "[100] (C)\n",
         {"-x", "-c", "-s", "-n", "-rb", wav.string()},
         "Warning: no score: a chord recording run does not read the annotation file " + cho + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(cho);
        if (c.annotation)
            std::ofstream(cho, std::ios::binary) << c.annotation;
        Outcome o = run(c.args);
        EXPECT_EQ(o.errorText, "");
        EXPECT_EQ(o.stderrText, c.warning);
        EXPECT_FALSE(fs::exists(scores));
    }
}

// A field containing a comma, quote or newline is put in double quotes, with inner quotes doubled:
// say "hi" becomes "say ""hi""". Other fields stay bare.
TEST_F(ScoredRun, FieldsWithCommasOrQuotesAreQuotedInTheScoreLine) {
    struct Named {
        std::string id;
        std::string file;
        std::string fields; // what follows the score
    };
    const std::vector<Named> cases = {
        {"plain", "song.wav", ",plain,song.wav\n"},
        {"run,1", "Hello, Goodbye.wav", ",\"run,1\",\"Hello, Goodbye.wav\"\n"},
        {"say \"hi\"", "a.wav", ",\"say \"\"hi\"\"\",a.wav\n"},
        {"two\nlines", "b.wav", ",\"two\nlines\",b.wav\n"},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.id);
        const fs::path wav = recording(c.file, 2.0);
        annotate(wav, rightNames, 2.0);
        fs::remove(scores);
        Outcome o = run({"-e", c.id, "-rb", wav.string(), "-v", scores.string()});
        ASSERT_EQ(o.errorText, "");
        const std::string text = readFile(scores);
        // The score holds no comma, so the first one ends it and everything after can be compared
        // exactly, whatever the score was.
        const size_t comma = text.find(',');
        ASSERT_NE(comma, std::string::npos) << text;
        EXPECT_EQ(text.substr(comma), c.fields);
    }
}

// The parent folder absent is not created, so opening the file fails although the analysis had a
// usable annotation. The system's reason has to reach the error text.
TEST_F(ScoredRun, UnwritableScoringFileFailsTheRun) {
    const fs::path wav = recording("song.wav", 2.0);
    annotate(wav, rightNames, 2.0);
    Outcome o = run({"-e", "E", "-rb", wav.string(), "-v", (folder / "absent" / "s.csv").string()});
    EXPECT_EQ(o.errorText,
              "Unable to write scores to shared scoring file: WriteScoringFile: scoring file open failure (" +
                  (folder / "absent" / "s.csv").string() + ": No such file or directory)");
}

// Starts tonalyx-cli without a shell, its output into files; gives the pid.
pid_t spawnCli(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<std::string> all = {cliPath.string()};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer to the strings in all, which must not grow or be destroyed before
    // posix_spawn returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, cliPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Folds both ways of ending into one number, as shells do: the exit code, or 128 plus the signal,
// so a process ended by SIGKILL (9) gives 137. A crash therefore cannot pass for exit code 0.
int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ScoredRun, CommandLineScoredRun) {
    if (!fs::exists(cliPath))
        GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    const fs::path wav = recording("song.wav", 3.0);
    annotate(wav, rightNames, 3.0);
    pid_t pid = spawnCli({"-e", "CLI", "-rb", wav.string(), "-v", scores.string()}, file("out"), file("err"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 0) << readFile(file("err"));
    auto lines = scoreLines(readFile(scores));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, "CLI");
    EXPECT_GT(lines[0].score, 0.9);
    EXPECT_NE(readFile(file("err")).find("% score for [" + wav.string() + "]"), std::string::npos);

    // The second process gets the same arguments but no annotation. It must exit non-zero and
    // leave the line of the first one as the only line in the file.
    fs::remove(fs::path(wav).replace_extension(".cho"));
    pid = spawnCli({"-e", "CLI", "-rb", wav.string(), "-v", scores.string()}, file("out"), file("err"));
    EXPECT_NE(waitExit(pid), 0);
    EXPECT_NE(readFile(file("err")).find("song.cho not found"), std::string::npos);
    EXPECT_EQ(scoreLines(readFile(scores)).size(), 1u);
}

TEST_F(ScoredRun, SixteenProcessesAtOnceGiveSixteenWholeLines) {
    if (!fs::exists(cliPath))
        GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    // Long enough (2 minutes of sound) that the runs overlap.
    const fs::path wav = recording("load.wav", 7.5, 4);
    annotate(wav, rightNames, 7.5, 1);
    // A long identifier makes every line longer than a pipe's atomic size would guard.
    const std::string longId(5000, 'L');
    const int count = 16;
    std::vector<pid_t> pids;
    auto start = std::chrono::steady_clock::now();
    // All processes are started before any is waited for; waiting inside this loop would run them
    // one after another and test no contention.
    for (int i = 0; i < count; ++i) {
        const std::string id = "P" + std::to_string(i) + "-" + longId;
        pids.push_back(spawnCli({"-e", id, "-rb", wav.string(), "-v", scores.string()},
                                file("out" + std::to_string(i)), file("err" + std::to_string(i))));
        ASSERT_GT(pids.back(), 0);
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(waitExit(pids[static_cast<size_t>(i)]), 0) << readFile(file("err" + std::to_string(i)));
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    auto lines = scoreLines(readFile(scores));
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    // Sixteen lines with sixteen different identifiers mean that no process lost its line and none
    // wrote twice. The scores need only agree with each other, because every process analysed the
    // same recording, so the annotation may cover just the first of the four rounds.
    std::set<std::string> ids;
    for (const auto& l : lines) {
        ids.insert(l.id);
        EXPECT_EQ(l.name, "load.wav");
        EXPECT_NEAR(l.score, lines[0].score, 1e-12);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(count));
    std::printf("16 processes: 16 whole lines of %zu bytes in %.2f s\n", readFile(scores).size() / count,
                took);
}

// A forked child takes the scoring lock and is killed while a writer waits for it. The order
// matters: the lock must be held before the writer starts, and the writer must be seen waiting
// before the kill.
TEST_F(ScoredRun, WriterKilledHoldingTheLockDoesNotBlockTheNext) {
    if (!fs::exists(cliPath))
        GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    const fs::path wav = recording("song.wav", 2.0);
    annotate(wav, rightNames, 2.0);

    // The child sends one byte through this pipe once it owns the lock, and the parent's read
    // blocks until then, so the writer cannot get to the lock first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        NamedMutex lock;
        if (lock.create(scoringLockName) && lock.wait(waitForever)) {
            char c = 'x';
            (void)!write(ready[1], &c, 1);
            // Keeps the child alive with the lock held. SIGKILL then ends it without running the
            // destructor of lock, so nothing in the child releases it in an orderly way.
            pause();
        }
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process, which would otherwise be run or written a second time.
        _exit(1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);

    auto start = std::chrono::steady_clock::now();
    pid_t writer =
        spawnCli({"-e", "AFTER", "-rb", wav.string(), "-v", scores.string()}, file("out"), file("err"));
    ASSERT_GT(writer, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The writer is waiting for the lock: nothing is written yet.
    EXPECT_FALSE(fs::exists(scores) && !readFile(scores).empty());
    // The holder is reaped straight after the kill, so it is certainly gone when the clock for
    // afterKill starts.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(waitExit(writer), 0) << readFile(file("err"));
    auto end = std::chrono::steady_clock::now();
    double afterKill = std::chrono::duration<double>(end - killed).count();
    double total = std::chrono::duration<double>(end - start).count();

    auto lines = scoreLines(readFile(scores));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, "AFTER");
    // The first limit shows that the writer goes on soon after the holder's death, the second that
    // it did so within the lock timeout and not by waiting it out. Exit code 0 and the single
    // AFTER line show that it then wrote normally.
    EXPECT_LT(afterKill, 2.0);
    EXPECT_LT(total, scoringLockTimeoutMs / 1000.0);
    std::printf("writer finished %.3f s after the holder was killed (%.3f s in all)\n", afterKill, total);
}

} // namespace
