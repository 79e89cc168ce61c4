// tonalyx-cli as a researcher runs it over a corpus: a folder of recordings in several
// formats scored in one call against .lab references with --eval, outputs written whole
// into an output folder and read back, a failing file that does not stop the batch,
// shards merged into the whole, the csv-header scores, and single runs that read .lab
// references (beside the recording or named, strict or not) and convert other formats, and
// a batch stopped part way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "engine/reference/harte_chord.h"
#include "engine/reference/lab_annotations.h"
#include "run/scan_fixture.h"
#include "run/scores_table.h"
#include "support/program_run.h"

using namespace scantest;
using namespace tonalyx;

namespace {

// The tests start the built program as a process of its own and judge it by its exit code, its
// output streams and the files it leaves. The path points into the build folder, and
// CliBatch::SetUp skips a test when no program is there.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

// C, Am, F, G, three seconds each, and the reference that says so.
const char progressionLab[] = "0.0 3.0 C:maj\n3.0 6.0 A:min\n6.0 9.0 F:maj\n9.0 12.0 G:maj\n";

// A final newline adds no empty entry, so the size is the number of lines written. Blank lines in
// between are kept and can be looked for.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the program in the test's own folder and makes recordings of one known progression, each
// with a reference that is true to the sound. Tests that need a wrong or partial reference write
// another one themselves.
class CliBatch : public ScanFolder {
protected:
    void SetUp() override {
        ScanFolder::SetUp();
        // A skip in SetUp also keeps the test's body from running, so no test has to repeat this
        // check.
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
        fs::create_directories(file("cache"));
    }

    // The cache is pointed into the test's folder, so that a test can require it to be empty
    // afterwards, whatever the user's own cache holds.
    programtest::ProgramRun cli(const std::vector<std::string>& args) {
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"),
                                       {"XDG_CACHE_HOME=" + file("cache").string()});
    }

    // Four chords of 3 s make 12 s, in the order that progressionLab states. A change to the
    // chords or their length has to be made in both places.
    wavtest::Signal progression() const {
        wavtest::Signal all;
        // The last two chords are given as MIDI notes: 65, 69, 72 are F, A, C and 67, 71, 74 are
        // G, B, D.
        for (const auto& notes :
             {cMajor, aMinor, std::vector<double>{65, 69, 72}, std::vector<double>{67, 71, 74}}) {
            const wavtest::Signal part = steadyChord(44100, notes, 3.0);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // The progression as name.ext in the folder, made by ffmpeg with the given codec
    // options from a 16-bit WAV, and its reference beside it.
    fs::path recording(const fs::path& folderPath, const std::string& name, const std::string& extension,
                       const std::vector<std::string>& codec) {
        fs::create_directories(folderPath);
        // Without codec options a .wav is the result itself. Otherwise the source gets a name of
        // its own, because float.wav is made from a WAV too and ffmpeg must not read and write the
        // same file.
        const fs::path wav =
            folderPath / (name + (codec.empty() && extension == ".wav" ? ".wav" : "-source.wav"));
        // An EXPECT, since the ASSERT macros return without a value and do not compile in a
        // function that returns a path.
        EXPECT_TRUE(wavtest::writeWav(wav, wavtest::toPanned(progression(), 16, 0.0), 2, 44100, 16));
        // Takes the bare name, so float.wav finds float.lab although it was made from
        // float-source.wav.
        std::ofstream(folderPath / (name + ".lab")) << progressionLab;
        if (codec.empty() && extension == ".wav")
            return wav;
        const fs::path out = folderPath / (name + extension);
        std::vector<std::string> args = {"-loglevel", "error", "-y", "-i", wav.string()};
        // Codec options stand between the input and the output, where ffmpeg applies them to the
        // file it writes.
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(out.string());
        const auto made =
            programtest::runProgram("/usr/bin/ffmpeg", args, file("ffmpeg.out"), file("ffmpeg.err"));
        EXPECT_EQ(made.exitCode, 0) << made.err;
        // Left in place, the source would be picked up by a folder batch as one more recording.
        fs::remove(wav);
        return out;
    }

    // Only pcm16 can be read as it is: the program takes 16- and 24-bit PCM, so the float and
    // 8-bit WAV files are converted just like flac, mp3 and ogg. The subfolders are there for
    // --recursive.
    fs::path corpus() {
        const fs::path folderPath = file("corpus");
        recording(folderPath, "pcm16", ".wav", {});
        recording(folderPath, "float", ".wav", {"-c:a", "pcm_f32le"});
        recording(folderPath, "eight", ".wav", {"-c:a", "pcm_u8"});
        recording(folderPath / "lossless", "flac", ".flac", {});
        recording(folderPath / "lossy", "mp3", ".mp3", {"-b:a", "192k"});
        recording(folderPath / "lossy", "ogg", ".ogg", {"-c:a", "libvorbis"});
        return folderPath;
    }
};

TEST_F(CliBatch, AFolderInSeveralFormatsIsScoredInOneCall) {
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    const fs::path folderPath = corpus();
    const fs::path out = file("out");
    // The corpus folder is given twice, for the recordings and for their references. The output
    // folder repeats its subfolders, so lossless/flac.flac gives lossless/flac.lab there.
    const auto run = cli({"-e", "corpus1", folderPath.string(), "--recursive", "--output-dir", out.string(),
                          "--outputs", "lab,json,csv", "--eval", folderPath.string(), "-v",
                          file("scores.csv").string(), "-rb", "--jobs", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> stems = {"eight",     "float",     "lossless/flac",
                                            "lossy/mp3", "lossy/ogg", "pcm16"};
    for (const std::string& stem : stems) {
        // The .lab read back by the standard-format reader: labels in Harte's notation, the
        // whole recording covered.
        std::vector<LabSegment> segments;
        ASSERT_TRUE(readLabSegments((out / (stem + ".lab")).string(), segments)) << stem;
        ASSERT_FALSE(segments.empty());
        for (const LabSegment& segment : segments) {
            HarteChord chord;
            std::string why;
            EXPECT_TRUE(parseHarteChord(segment.label, chord, why)) << segment.label;
        }
        // Four chords of 3 s end at 12 s, and conversion must not move the end by more than 10 ms,
        // even for the lossy formats.
        EXPECT_NEAR(segments.back().end, 12.0, 0.01) << stem;
        // A light check that the file is whole: it opens with a brace, holds the blocks and ends
        // with the closing brace and a newline, so a text cut short fails.
        const std::string json = readFile(out / (stem + ".json"));
        EXPECT_EQ(json.rfind("{", 0), 0u) << stem;
        EXPECT_NE(json.find("\"blocks\""), std::string::npos) << stem;
        EXPECT_EQ(json.substr(json.size() - 2), "}\n") << stem;
        EXPECT_NE(readFile(out / (stem + ".csv")).find("\nblock,sample,time"), std::string::npos) << stem;
    }
    // Nothing half-written or converted is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(out))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    // The folder itself has to remain, since is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(file("cache") / "Tonalyx"));

    // One row for each recording and no header line, which comes only with the csv-header format.
    const std::vector<std::string> scores = linesOf(readFile(file("scores.csv")));
    EXPECT_EQ(scores.size(), stems.size());
    // The summary: each file with its recall, then the corpus.
    for (const char* name : {"eight.wav", "float.wav", "flac.flac", "mp3.mp3", "ogg.ogg", "pcm16.wav"})
        EXPECT_NE(run.err.find(name), std::string::npos) << name;
    EXPECT_NE(run.err.find("6 files, 0 failed"), std::string::npos) << run.err;
    const size_t corpusLine = run.err.find("chord symbol recall over 6 files (time-weighted): root ");
    ASSERT_NE(corpusLine, std::string::npos) << run.err;
    double root = 0;
    double majmin = 0;
    // The scan starts at the text found above. It returns how many numbers it read, so 2 means
    // that both percentages stood in the expected wording.
    ASSERT_EQ(std::sscanf(run.err.c_str() + corpusLine,
                          "chord symbol recall over 6 files (time-weighted): root "
                          "%lf%%, majmin %lf%%",
                          &root, &majmin),
              2);
    EXPECT_GT(root, 80.0);
    EXPECT_GT(majmin, 80.0);
    EXPECT_NE(run.err.find("converted with ffmpeg"), std::string::npos);
}

TEST_F(CliBatch, AFailingFileIsReportedAndTheBatchGoesOn) {
    const fs::path folderPath = file("corpus");
    recording(folderPath, "good", ".wav", {});
    // Has the first letters of a WAV file but no usable header. It is therefore counted among the
    // 2 files and fails only when it is read.
    std::ofstream(folderPath / "broken.wav") << "RIFF, but not really";
    const fs::path out = file("out");
    const auto run = cli({"-x", folderPath.string(), "--output-dir", out.string(), "-rb", "--jobs", "2"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(fs::exists(out / "good.lab"));
    EXPECT_FALSE(fs::exists(out / "broken.lab"));
    // A single entry means that the broken recording left neither an empty nor a partial output
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    EXPECT_NE(run.err.find("FAILED  " + (folderPath / "broken.wav").string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 files, 1 failed"), std::string::npos) << run.err;
    // Reported on one line each, without the blank lines of a single run's error.
    for (const std::string& line : linesOf(run.err))
        EXPECT_FALSE(line.empty() && run.err.find("score for") == std::string::npos) << run.err;
}

// The same five recordings are scored once in one run and once in three shards, and the merged
// shards must hold the same rows as the single run.
TEST_F(CliBatch, ShardsMergeIntoTheWholeBatch) {
    const fs::path folderPath = file("corpus");
    for (const char* name : {"a", "b", "c", "d", "e"})
        recording(folderPath, name, ".wav", {});
    const auto whole = cli({"-e", "x", folderPath.string(), "--scores-format", "csv-header", "--eval",
                            folderPath.string(), "-v", file("whole.csv").string(), "-rb"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<std::string> parts;
    for (int k = 1; k <= 3; ++k) {
        const std::string part = file("shard" + std::to_string(k) + ".csv").string();
        // Five files do not divide evenly by three, so shards of unequal size are covered as well.
        // Each shard writes a scores file of its own.
        const auto run =
            cli({"-e", "x", folderPath.string(), "--shard", std::to_string(k) + "/3", "--scores-format",
                 "csv-header", "--eval", folderPath.string(), "-v", part, "-rb", "--jobs", "1"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        parts.push_back(part);
    }
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), parts.begin(), parts.end());
    const auto merged = cli(args);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    std::vector<std::string> mergedLines = linesOf(merged.out);
    std::vector<std::string> wholeLines = linesOf(readFile(file("whole.csv")));
    ASSERT_FALSE(wholeLines.empty());
    EXPECT_EQ(wholeLines[0] + "\n", scoresHeader());
    // Has to be checked before the sort below, which moves the header away from the front.
    EXPECT_EQ(mergedLines[0], wholeLines[0]);
    // Only the set of rows has to agree, so sorting takes out any difference in order between the
    // merge and the single run.
    std::sort(mergedLines.begin(), mergedLines.end());
    std::sort(wholeLines.begin(), wholeLines.end());
    EXPECT_EQ(mergedLines, wholeLines);
    EXPECT_EQ(wholeLines.size(), 6u);
    // The last line is left out: rows begin with a quoted number, and the header sorts behind
    // them.
    for (size_t i = 0; i + 1 < wholeLines.size(); ++i) {
        ScoreRow row;
        ASSERT_TRUE(readScoreRow(wholeLines[i], row)) << wholeLines[i];
        EXPECT_TRUE(row.evaluated);
        EXPECT_EQ(row.file.rfind("corpus/", 0), std::string::npos) << "relative to the current folder";
        EXPECT_EQ(row.parameters.size(), 16u);
    }
    // The corpus figure of the merge is the one of the whole batch.
    const std::string tag = "chord symbol recall over 5 files (time-weighted): ";
    ASSERT_NE(merged.err.find(tag), std::string::npos) << merged.err;
    ASSERT_NE(whole.err.find(tag), std::string::npos) << whole.err;
    // The tag is 50 characters long, so 60 take in ten more: the word root and the first digits of
    // its figure.
    EXPECT_EQ(merged.err.substr(merged.err.find(tag), 60), whole.err.substr(whole.err.find(tag), 60));
    // A torn shard is refused.
    std::ofstream(file("torn.csv")) << scoresHeader() << "\"0.5\",\"x\"";
    // The torn file has a whole header and then a row of two fields without a newline. One such
    // file fails the merge even though the other one is complete.
    EXPECT_EQ(cli({"--merge", parts[0], file("torn.csv").string()}).exitCode, 1);
}

TEST_F(CliBatch, ScoredRunsReadLabReferencesBesideOrNamed) {
    const fs::path wav = recording(file("one"), "song", ".wav", {});
    // Goes back from the words to the tab before them and reads the number in between; atof stops
    // at the percent sign. A missing line fails the expectation and gives -1, so the test can go
    // on.
    const auto scoreOf = [this](const programtest::ProgramRun& run) {
        const size_t at = run.err.find("% score for [");
        EXPECT_NE(at, std::string::npos) << run.err;
        return at == std::string::npos ? -1.0 : std::atof(run.err.c_str() + run.err.rfind('\t', at) + 1);
    };
    const auto fromLab = cli({"-e", "t", wav.string(), "-v", "", "-rb"});
    ASSERT_EQ(fromLab.exitCode, 0) << fromLab.err;
    EXPECT_GT(scoreOf(fromLab), 50.0);

    // The .cho beside it comes first; here it says G throughout.
    std::ofstream(file("one") / "song.cho") << "[1] (G)\n";
    // With G for the whole length only the last 3 of 12 s are right, so a lower score shows that
    // song.cho was followed and not song.lab.
    const auto fromCho = cli({"-e", "t", wav.string(), "-v", "", "-rb"});
    ASSERT_EQ(fromCho.exitCode, 0) << fromCho.err;
    EXPECT_LT(scoreOf(fromCho), scoreOf(fromLab));
    // --reference names the one to follow.
    const auto named =
        cli({"-e", "t", wav.string(), "-v", "", "-rb", "--reference", (file("one") / "song.lab").string()});
    // The recording and the reference are the same as in the first run, so the scores must be
    // equal, whatever song.cho says.
    EXPECT_DOUBLE_EQ(scoreOf(named), scoreOf(fromLab));

    // A label outside the 15 types is skipped with a warning naming file and line, or
    // fails the run when strict.
    const fs::path odd = file("odd.lab");
    // A:sus4 is proper Harte notation and can be read; it only has no place among the 15 types.
    // The warning must therefore say so and not call the label unreadable.
    std::ofstream(odd) << "0 3 C:maj\n3 6 A:sus4\n6 12 F:maj\n";
    const auto warned = cli({"-e", "t", wav.string(), "-v", "", "-rb", "--reference", odd.string()});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_NE(warned.err.find("Warning: chord label \"A:sus4\" is none of the 15 chord types: " +
                              odd.string() + ", line 2 (not scored)\n"),
              std::string::npos)
        << warned.err;
    const auto strict =
        cli({"-e", "t", wav.string(), "-v", "", "-rb", "--reference", odd.string(), "--strict"});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find("A:sus4\" is none of the 15 chord types: " + odd.string() + ", line 2"),
              std::string::npos)
        << strict.err;
    // --reference without a scored run is refused.
    EXPECT_EQ(cli({"-x", wav.string(), "-n", "--reference", odd.string()}).exitCode, 3);
}

TEST_F(CliBatch, EvalPrintsTheRecallBesideTheScore) {
    const fs::path wav = recording(file("one"), "song", ".wav", {});
    // Differs from the sound on purpose: C:maj stands over C and A:min, and G:7 over F and G. As
    // G:7 reduces to a major triad, majmin comes out at the same half as root.
    std::ofstream(file("ref.lab")) << "0 6 C:maj\n6 12 G:7\n";
    const auto run = cli({"-e", "t", wav.string(), "-v", "", "-rb", "--eval", file("ref.lab").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t score = run.err.find("% score for [" + wav.string() + "]");
    const size_t recall = run.err.find("\tchord symbol recall for [" + wav.string() + "]: root ");
    ASSERT_NE(score, std::string::npos) << run.err;
    ASSERT_NE(recall, std::string::npos) << run.err;
    EXPECT_LT(score, recall);
    double root = 0;
    double majmin = 0;
    // The part %*[^]] skips the path up to the closing bracket without storing it, so the count is
    // 2 for the two percentages. A path with such a bracket in it would stop the scan early.
    ASSERT_EQ(std::sscanf(run.err.c_str() + recall,
                          "\tchord symbol recall for [%*[^]]]: root %lf%%, majmin %lf%%", &root, &majmin),
              2);
    // Only C (3 s of 6) and G (3 s of 6) of the reference are heard: about half.
    EXPECT_NEAR(root, 50.0, 8.0);
    EXPECT_NEAR(majmin, 50.0, 8.0);
    // A reference that is not there is a failure of the run, with exit code 1, and not a refusal
    // of the options.
    EXPECT_EQ(cli({"-x", wav.string(), "-n", "-rb", "--eval", file("none.lab").string()}).exitCode, 1);
}

// Covers both ends of a conversion: a flac file that is analysed over its full length and leaves
// the cache empty, and a file that ffmpeg cannot read.
TEST_F(CliBatch, AnotherFormatIsConvertedIntoTheCacheAndAnalysed) {
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    const fs::path flac = recording(file("one"), "song", ".flac", {});
    const auto run = cli({"-x", flac.string(), "-n", "-rb", "--lab", file("song.lab").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("tonalyx-cli: " + flac.string() +
                           " is not a 16- or 24-bit PCM WAV file: converted with "
                           "ffmpeg into " +
                           (file("cache") / "Tonalyx").string()),
              std::string::npos)
        << run.err;
    std::vector<LabSegment> segments;
    ASSERT_TRUE(readLabSegments(file("song.lab").string(), segments));
    EXPECT_NEAR(segments.back().end, 12.0, 0.01);
    EXPECT_TRUE(fs::is_empty(file("cache") / "Tonalyx"));
    std::ofstream(file("bad.mp3")) << "not audio";
    const auto bad = cli({"-x", file("bad.mp3").string(), "-n", "-rb"});
    EXPECT_EQ(bad.exitCode, 1);
    // Position 0 makes rfind look at the start only, so the message must be the first thing on the
    // error output.
    EXPECT_EQ(bad.err.rfind("unable to convert " + file("bad.mp3").string() + " into a PCM WAV file: ", 0),
              0u)
        << bad.err;
}

TEST_F(CliBatch, AnInterruptedBatchFinishesWhatItStartedAndStartsNothingElse) {
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    // Conversions make each recording take a good part of a second.
    const fs::path folderPath = file("corpus");
    // Encoded once and then copied, which gives twelve recordings for the cost of one. The copies
    // need no .lab, as nothing is scored here.
    const fs::path first = recording(folderPath, "r00", ".mp3", {"-b:a", "128k"});
    for (int i = 1; i < 12; ++i) {
        // The zero in front keeps the order by name the same as the order by number, r00 to r11.
        const std::string name = std::string("r") + (i < 10 ? "0" : "") + std::to_string(i);
        fs::copy_file(first, folderPath / (name + ".mp3"));
    }
    const fs::path out = file("out");
    // With one job, at most one recording is under way when the signal comes, and the others are
    // still waiting.
    std::vector<std::string> all = {
        cliPath.string(), "-x", folderPath.string(), "--output-dir", out.string(), "-rb", "--jobs", "1"};
    // The pointers lead into the strings of all, which must stay alive and unchanged until execv.
    // The list is built before the fork and ends with the null pointer that execv needs.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cache = "XDG_CACHE_HOME=" + file("cache").string();
    // The test forks by itself because it needs the process number while the batch is still
    // running; the cli helper returns only with the finished result.
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // The string itself becomes part of the environment instead of being copied, so cache has
        // to live until execv replaces the process.
        putenv(const_cast<char*>(cache.c_str()));
        execv(argv[0], argv.data());
        // Reached only when execv fails. It ends the child at once, which would otherwise go on as
        // a second copy of the test program.
        _exit(127);
    }
    // Once the first recording is done, the batch is asked to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline keeps a batch that writes nothing from hanging the test. The signal is then
    // sent all the same and the checks below fail.
    while (!fs::exists(out / "r00.lab") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err = readFile(file("stderr.txt"));
    // A process killed by the signal has not exited in this sense. The batch must take SIGINT
    // itself and end with 130, which is 128 plus the signal's number 2.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_NE(err.find("not started: the batch was interrupted"), std::string::npos) << err;
    size_t outputs = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(entry.path().extension(), ".lab") << entry.path();
        std::vector<LabSegment> segments;
        ASSERT_TRUE(readLabSegments(entry.path().string(), segments));
        // A recording that was under way at the signal is finished, so each output has to reach
        // the end of the 12 s.
        EXPECT_NEAR(segments.back().end, 12.0, 0.1) << entry.path();
        ++outputs;
    }
    EXPECT_GE(outputs, 1u);
    // Twelve outputs would mean that the batch had run to its end and the interruption had stopped
    // nothing.
    EXPECT_LT(outputs, 12u);
    EXPECT_TRUE(fs::is_empty(file("cache") / "Tonalyx"));
}

// These command lines are turned down with exit code 3, unlike the failed runs in the tests above,
// which give 1. A message is required each time, and it must not begin with a blank line.
TEST_F(CliBatch, WhatABatchCannotDoIsRefused) {
    const fs::path folderPath = file("corpus");
    recording(folderPath, "a", ".wav", {});
    // Shards are counted from 1, as in 1/3 to 3/3 above, so 0/2 names none. In the third entry lab
    // is a known kind of output, but the unknown mp4 beside it is enough to refuse the whole list.
    const std::vector<std::vector<std::string>> refused = {
        {"-p", folderPath.string()},
        {"-x", folderPath.string(), "--outputs", "lab"},
        {"-x", folderPath.string(), "--output-dir", file("o").string(), "--outputs", "lab,mp4"},
        {"-x", folderPath.string(), "--shard", "0/2"},
        {"-x", folderPath.string(), "--jobs", "0"},
        {"-x", folderPath.string(), "--lab", file("a.lab").string()},
        {"-x", folderPath.string(), "--eval", file("a.lab").string()},
        {"-x", file("nothing").string(), file("nothing-either").string()},
    };
    for (const auto& args : refused) {
        const auto run = cli(args);
        EXPECT_EQ(run.exitCode, 3) << args.back() << ": " << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_NE(run.err[0], '\n') << run.err;
    }
}

} // namespace
