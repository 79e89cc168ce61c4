// What tonalyx-cli refuses or says about the files around a batch, run as a user runs it:
// score files given to --merge (broken lines, a file named twice), .lab references that
// overlap, reach absurdly far or hold a NUL byte, a scored batch whose recordings write a
// trace or fail after their score, a corpus of links to few files, and a single recording
// scored in the csv-header form against a named reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "run/scan_fixture.h"
#include "run/scores_table.h"
#include "support/program_run.h"

using namespace scantest;
using namespace tonalyx;

namespace {

// The path is fixed when the tests are built, from the TONALYX_BINARY_DIR macro, and whether a
// program is really there is looked up in SetUp before each test.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

// Must stay in step with the audio that recording() builds: a change of chord or length in one
// without the other would leave the .lab beside the recording describing different music.
const char twoChordsLab[] = "0 3 C:maj\n3 6 A:min\n";

// Line breaks are dropped, so callers that compare with file text add "\n" back. A final newline
// gives no extra empty element, so a header and one row count as 2, and empty text gives an empty
// vector. A quoted field that holds a line break would be split in two here.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every test works on files inside the fixture's folder and judges the program by its exit code,
// its two output streams and the files it leaves behind.
class CliBatchChecks : public ScanFolder {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so a build without the command line
    // program reports these tests as skipped and not as a row of failures.
    void SetUp() override {
        ScanFolder::SetUp();
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    }

    // Every call passes the same two capture file names, so runs within a test have to follow one
    // another; two at once would write over each other's output.
    programtest::ProgramRun cli(const std::vector<std::string>& args) {
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"));
    }

    // C major then A minor, three seconds each, with the .lab beside it that says so.
    fs::path recording(const std::string& name) {
        // The second chord is appended to the first, giving one signal of six seconds. Later
        // checks count on that length: "0:06" in the progress lines, 6.0 seconds weighed, and 0:18
        // for three recordings.
        wavtest::Signal all = steadyChord(44100, cMajor, 3.0);
        const wavtest::Signal minor = steadyChord(44100, aMinor, 3.0);
        all.insert(all.end(), minor.begin(), minor.end());
        const fs::path wav = stereoWav(name + ".wav", all);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before any program run reads it.
        std::ofstream(file(name + ".lab")) << twoChordsLab;
        return wav;
    }

    // Binary mode and a std::string let NUL bytes and line breaks reach the file exactly as given.
    // An existing file is replaced, which lets loops reuse one name, but a folder in the name must
    // already exist because the stream does not create it.
    fs::path text(const std::string& name, const std::string& bytes) {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
};

TEST_F(CliBatchChecks, MergeRefusesALineThatIsNoScoreLineNamingFileAndLine) {
    const std::string header = olderScoresHeader();
    const std::string good = "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"0.5\",\"6.000\",\"0.5\",\"6.000\"\n";
    struct Case {
        std::string bytes;
        int line;
        std::string why;
    };
    // Each row breaks one field and keeps those before it valid, so the message can only name that
    // field. Text, nan and inf are "not a number", while a readable number outside its range, such
    // as a root of 5, is reported with the limits.
    const std::vector<Case> cases = {
        {"abc\n", 1, "not the three fields score,experiment,file"},
        {"0.5,x,a.wav\nnan,x,b.wav\n", 2, "the score \"nan\" is not a number"},
        {"0.5,x\n", 1, "not the three fields score,experiment,file"},
        {"-0.5,x,a.wav\n", 1, "the score -0.5 is not from 0 to 1"},
        {header + "\"abc\",\"x\",\"a.wav\",\"h\",\"6.000\",\"\",\"\",\"\",\"\"\n", 2,
         "the score \"abc\" is not a number"},
        {header + good + "\"0.5\",\"x\",\"a.wav\",\"h\",\"-6.000\",\"\",\"\",\"\",\"\"\n", 3,
         "the seconds -6.000 is not from 0 to 1e+06"},
        {header + "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"5\",\"6.000\",\"0.5\",\"6.000\"\n", 2,
         "the root 5 is not from 0 to 1"},
        {header + "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"0.5\",\"6.000\",\"nan\",\"6.000\"\n", 2,
         "the majmin \"nan\" is not a number"},
        {header + "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"0.5\",\"inf\",\"0.5\",\"6.000\"\n", 2,
         "the root_seconds \"inf\" is not a number"},
        {header + "\"0.5\",\"x\"\n", 2, "not the 27 (or, in the older form, 9) quoted fields of the header"},
        // Every level's pair after majmin: thirds, triads (out of range), five more; then the segmentation.
        {scoresHeader() + "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"0.5\",\"6.000\",\"0.5\",\"6.000\"," +
             "\"0.5\",\"6.000\",\"2\",\"6.000\",\"0.5\",\"6.000\",\"0.5\",\"6.000\",\"0.5\",\"6.000\"," +
             "\"0.5\",\"6.000\",\"0.5\",\"6.000\",\"1\",\"1\",\"1\",\"6.000\"\n",
         2, "the triads 2 is not from 0 to 1"},
    };
    for (const Case& c : cases) {
        const fs::path scores = text("scores.csv", c.bytes);
        const auto run = cli({"--merge", scores.string()});
        EXPECT_EQ(run.exitCode, 1) << c.bytes << run.err;
        EXPECT_EQ(run.err, "the score file " + scores.string() + ", line " + std::to_string(c.line) +
                               " is not a score line: " + c.why + "\n")
            << c.bytes;
        // Stdout stays empty even where a good line comes before the broken one, as in the nan
        // case: a refused merge must not leave a partial result that a redirect would save as a
        // whole one.
        EXPECT_EQ(run.out, "") << c.bytes;
    }
    // A file name holding a line break is one quoted field, not a broken line.
    const std::string odd = "0.5,x,\"two\nlines.wav\"\n0.25,x,b.wav\n";
    // The odd file has three physical lines but two records. The merge has to count 2 and give
    // back the same bytes, with the quotes and the inner line break kept.
    const auto plain = cli({"--merge", text("odd.csv", odd).string()});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, odd);
    EXPECT_EQ(plain.err, "2 score lines from 1 files\n");
}

// Sameness is judged by the file reached and not by the spelling of its path. If a repeat were
// counted, its rows would appear twice and its seconds would weigh double in the recall totals.
TEST_F(CliBatchChecks, MergeTakesAScoreFileGivenTwiceOnce) {
    const std::string bytes =
        olderScoresHeader() +
        "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"0.5\",\"6.000\",\"0.25\",\"4.000\"\n";
    const fs::path scores = text("scores.csv", bytes);
    const fs::path other =
        text("other.csv", olderScoresHeader() + "\"1\",\"x\",\"b.wav\",\"h\",\"2.000\",\"1\","
                                                "\"2.000\",\"1\",\"2.000\"\n");
    // Five arguments lead to two files: the plain name, the same name again, a link, and a path
    // through "sub/..". The folder "sub" has to exist, or the dotted path would not resolve.
    fs::create_symlink(scores, file("link.csv"));
    fs::create_directories(file("sub"));
    const std::string dotted = (file("sub") / ".." / "scores.csv").string();
    const auto run =
        cli({"--merge", scores.string(), other.string(), scores.string(), file("link.csv").string(), dotted});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, bytes + linesOf(readFile(other))[1] + "\n");
    // Notices follow the order of the arguments, and "(as ...)" appears only when the repeat was
    // spelled differently. The totals weigh by seconds: root is (0.5 * 6 + 1 * 2) / 8 = 62.50%,
    // majmin is (0.25 * 4 + 1 * 2) / 6 = 50.00%. Counting scores.csv twice would pull both down.
    EXPECT_EQ(run.err, "the score file " + scores.string() + " is given twice: merged once\n" +
                           "the score file " + file("link.csv").string() + " is given twice (as " +
                           scores.string() + "): merged once\n" + "the score file " + dotted +
                           " is given twice (as " + scores.string() + "): merged once\n" +
                           "2 score lines from 2 files\n"
                           "chord symbol recall over 2 files (time-weighted): root 62.50%, majmin "
                           "50.00% (8.0 s and 6.0 s weighed)\n");
}

TEST_F(CliBatchChecks, LabReferencesThatOverlapReachTooFarOrHoldANulAreRefused) {
    const fs::path wav = recording("song");
    struct Case {
        std::string bytes;
        std::string why; // after the file and line
    };
    // The NUL cases pass an explicit length because a std::string built from a bare literal would
    // end at the first NUL and lose the very byte under test. The space after \0 matters too: a
    // digit there would be read as part of the octal escape.
    const std::vector<Case> cases = {
        {"0 4 C:maj\n3 6 A:min\n", ", line 2: it starts at 3 s, before line 1 ends (4 s)"},
        {"3 6 A:min\n0 3 C:maj\n", ", line 2: it starts at 0 s, before line 1 ends (6 s)"},
        {"0 3 C:maj\n3 1e300 A:min\n", ", line 2: its end 1e300 lies beyond 1e+06 s"},
        {std::string("0 3 C:maj\n\0 3 6 A:min\n", 21), ", line 2: it holds a NUL byte"},
        {std::string("0 3 C:maj\n3 6 A:min\0 junk\n", 26), ", line 2: it holds a NUL byte"},
    };
    for (const Case& c : cases) {
        const fs::path reference = text("ref.lab", c.bytes);
        const std::string expected =
            "invalid line in .lab file (start end label expected): " + reference.string() + c.why;
        const auto evaluated = cli({"-x", wav.string(), "-n", "-rb", "--eval", reference.string()});
        EXPECT_EQ(evaluated.exitCode, 1) << c.why << evaluated.err;
        EXPECT_NE(evaluated.err.find(expected), std::string::npos) << evaluated.err;
        // The refusal must come instead of a result, so no recall figure may be printed next to
        // the error.
        EXPECT_EQ(evaluated.err.find("chord symbol recall for"), std::string::npos) << evaluated.err;
        const auto scored = cli({"-e", "t", wav.string(), "-v", file("t.csv").string(), "-rb", "--reference",
                                 reference.string()});
        EXPECT_EQ(scored.exitCode, 1) << c.why << scored.err;
        EXPECT_NE(scored.err.find(expected), std::string::npos) << scored.err;
        // The scores file must not even be created, so a refused reference leaves nothing that
        // looks like a finished scoring.
        EXPECT_FALSE(fs::exists(file("t.csv"))) << c.why;
    }
    // Adjacent lines whose times were rounded apart by less than a millisecond still read.
    const auto rounded = cli(
        {"-x", wav.string(), "-n", "-rb", "--eval", text("ref.lab", "0 3.0004 C:maj\n3 6 A:min\n").string()});
    EXPECT_EQ(rounded.exitCode, 0) << rounded.err;
    EXPECT_NE(rounded.err.find("chord symbol recall for"), std::string::npos) << rounded.err;
}

TEST_F(CliBatchChecks, AScoredBatchWritesTheTraceItIsAskedFor) {
    const fs::path a = recording("a");
    const fs::path b = recording("b");
    const fs::path out = file("o");
    const auto run = cli({"-e", "ID", a.string(), b.string(), "--output-dir", out.string(), "--outputs",
                          "trace,lab", "-v", file("t.csv").string(), "-rb"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"a", "b"}) {
        const std::string trace = readFile(out / (std::string(name) + ".trace"));
        EXPECT_NE(trace.find("Parameters: BEGIN After Initialization"), std::string::npos) << name;
        EXPECT_TRUE(fs::exists(out / (std::string(name) + ".lab"))) << name;
    }
    // In the order the recordings finished.
    std::vector<std::string> scores = linesOf(readFile(file("t.csv")));
    ASSERT_EQ(scores.size(), 2u) << readFile(file("t.csv"));
    // Comparing from the first comma on leaves the score out, so rows sort by experiment and file
    // name. Sorting whole lines would order them by score, and the checks below could then find
    // b.wav first.
    std::sort(scores.begin(), scores.end(), [](const std::string& x, const std::string& y) {
        return x.substr(x.find(',')) < y.substr(y.find(','));
    });
    EXPECT_NE(scores[0].find(",ID,a.wav"), std::string::npos) << scores[0];
    EXPECT_NE(scores[1].find(",ID,b.wav"), std::string::npos) << scores[1];
}

// Recording b is the control: it has to succeed in every case, which shows that the failure of a
// neither stops the batch nor removes the results of others.
TEST_F(CliBatchChecks, AFailedRecordingLeavesNoScoreLineAndNoOutput) {
    const fs::path a = recording("a");
    const fs::path b = recording("b");
    const fs::path out = file("o");
    struct Case {
        std::string form;
        std::string outputs;
        std::function<void()> breakA; // makes recording a fail after its score
        std::string error;
    };
    // Its --eval reference does not read; its .lab output cannot be put in place, after its
    // trace was.
    const auto badReference = [&] { text("refs/a.lab", "0 3\n"); };
    // A folder that has something in it stands where a.lab should go, so a finished file cannot be
    // renamed onto that name. create_directories makes the output folder as well, since the loop
    // has just removed it.
    const auto blockedLab = [&] { fs::create_directories(out / "a.lab" / "in-the-way"); };
    const std::string unnamed = "unable to name the output " + (out / "a.lab").string() + ": ";
    const std::vector<Case> cases = {
        {"plain", "lab", badReference, "invalid line in .lab file"},
        {"csv-header", "lab", badReference, "invalid line in .lab file"},
        {"plain", "trace,lab", blockedLab, unnamed},
        {"csv-header", "trace,lab", blockedLab, unnamed},
    };
    for (const Case& c : cases) {
        const std::string name = c.form + " " + c.outputs + ": ";
        // Every case starts clean: a b.trace left from an earlier case would upset the check on
        // b's outputs, and old score rows could hide a missing one. breakA runs last because it
        // writes into refs or the output folder, which have to be reset first.
        fs::remove_all(out);
        fs::remove_all(file("refs"));
        fs::remove(file("t.csv"));
        fs::create_directories(file("refs"));
        c.breakA();
        // The refs folder holds a reference for a at most, never one for b, and b is still
        // expected to succeed: a recording without a reference in the folder is no failure.
        const auto run = cli({"-e", "ID", a.string(), b.string(), "--output-dir", out.string(), "--outputs",
                              c.outputs, "--eval", file("refs").string(), "--scores-format", c.form, "-v",
                              file("t.csv").string(), "-rb", "--jobs", "1"});
        EXPECT_EQ(run.exitCode, 1) << name << run.err;
        EXPECT_NE(run.err.find("FAILED  " + a.string() + "  0:06"), std::string::npos) << name << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << name << run.err;
        EXPECT_NE(run.err.find("ok      " + b.string()), std::string::npos) << name << run.err;
        const std::string scores = readFile(file("t.csv"));
        EXPECT_EQ(scores.find("a.wav"), std::string::npos) << name << scores;
        EXPECT_NE(scores.find("b.wav"), std::string::npos) << name << scores;
        // In the blocked cases the trace was already in place when the .lab failed, so it has to
        // be taken back; a failed recording leaves all of its outputs or none.
        EXPECT_FALSE(fs::exists(out / "a.trace")) << name;
        EXPECT_EQ(fs::exists(out / "b.trace"), c.outputs == "trace,lab") << name;
        EXPECT_TRUE(fs::is_regular_file(out / "b.lab")) << name;
        // Names with ".part-" are unfinished outputs. The search goes into subfolders so that one
        // left inside the blocking a.lab folder would be found too.
        for (const auto& entry : fs::recursive_directory_iterator(out))
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
}

TEST_F(CliBatchChecks, ABatchSaysHowManyNamesWereTheSameFile) {
    recording("x");
    recording("y");
    recording("z");
    fs::create_directories(file("links"));
    // Twelve links to each of three recordings make 36 names for 3 files. Three are taken, so 36 -
    // 3 = 33 are reported as skipped, and the audio counts once per file: 3 * 6 s = 0:18.
    for (int i = 1; i <= 12; ++i)
        for (const char* name : {"x", "y", "z"})
            fs::create_symlink(file(std::string(name) + ".wav"),
                               file("links") / (name + std::to_string(i) + ".wav"));
    const auto run = cli({"-x", file("links").string(), "-n", "-rb"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    // Elapsed time and number of jobs differ between machines, so the line is checked in two
    // parts, the fixed start and the text from " jobs)" on. rfind with position 0 matches only at
    // the very beginning.
    EXPECT_EQ(last.rfind("3 files, 0 failed, 0:18 of audio in ", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.find(" jobs)")),
              " jobs); 33 more names skipped as the same file as one taken (a link, or named again)")
        << last;
    // Without repeats the line is as it was.
    const auto plain = cli({"-x", file("x.wav").string(), file("y.wav").string(), "-n", "-rb"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(linesOf(plain.err).back().substr(linesOf(plain.err).back().find(" jobs)")), " jobs)");
}

// The single run gives the expected figures and the batch form has to repeat them, so the test
// compares two paths through the program and needs no fixed recall value.
TEST_F(CliBatchChecks, OneRecordingInTheCsvHeaderFormTakesANamedEvalReference) {
    const fs::path wav = recording("song");
    // The reference calls all six seconds C major although the second half is A minor, so the
    // recording does not simply match its reference throughout.
    const fs::path reference = text("ref.lab", "0 6 C:maj\n");
    const auto single = cli({"-e", "t", wav.string(), "-v", "", "-rb", "--eval", reference.string()});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const std::string tag = "\tchord symbol recall for [" + wav.string() + "]: ";
    const size_t at = single.err.find(tag);
    ASSERT_NE(at, std::string::npos) << single.err;
    // Takes the text between the tag and the end of its line. find counts from the start of err,
    // so both the tag's position and its length are subtracted to get the length of the figures.
    const std::string figures =
        single.err.substr(at + tag.size(), single.err.find('\n', at) - at - tag.size());

    const auto headed = cli({"-e", "t", wav.string(), "--scores-format", "csv-header", "-v",
                             file("s.csv").string(), "-rb", "--eval", reference.string()});
    ASSERT_EQ(headed.exitCode, 0) << headed.err;
    EXPECT_NE(headed.err.find("ok      " + wav.string() + "  0:06  score "), std::string::npos) << headed.err;
    // Over one file the time-weighted mean is that file's own recall, so the summary has to show
    // the same text as the single run.
    EXPECT_NE(headed.err.find("chord symbol recall over 1 files (time-weighted): " + figures),
              std::string::npos)
        << figures << "\n"
        << headed.err;
    const std::vector<std::string> rows = linesOf(readFile(file("s.csv")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0] + "\n", scoresHeader());
    ScoreRow row;
    ASSERT_TRUE(readScoreRow(rows[1], row)) << rows[1];
    EXPECT_TRUE(row.evaluated);
    EXPECT_NEAR(row.recall.rootWeighed, 6.0, 0.01);
    double root = 0;
    double majmin = 0;
    ASSERT_EQ(std::sscanf(figures.c_str(), "root %lf%%, majmin %lf%%", &root, &majmin), 2) << figures;
    // The row stores fractions and the message prints percentages with two decimals, so rounding
    // alone can part them by up to 0.005.
    EXPECT_NEAR(row.recall.root() * 100.0, root, 0.005);
    EXPECT_NEAR(row.recall.majmin() * 100.0, majmin, 0.005);

    // A reference that is not there fails the recording, as it fails the single run.
    const auto missing = cli({"-e", "t", wav.string(), "--scores-format", "csv-header", "-v",
                              file("m.csv").string(), "-rb", "--eval", file("none.lab").string()});
    EXPECT_EQ(missing.exitCode, 1) << missing.err;
    EXPECT_NE(missing.err.find("unable to read the --eval reference (" + file("none.lab").string()),
              std::string::npos)
        << missing.err;
    // Either the file was never made or it holds no row for the recording; both are accepted. The
    // existence check comes first so that a missing file is not read.
    EXPECT_FALSE(fs::exists(file("m.csv")) && readFile(file("m.csv")).find("song.wav") != std::string::npos);
    // Several recordings still need the folder of their references.
    const auto several = cli({"-e", "t", wav.string(), wav.string(), "--scores-format", "csv-header", "-v",
                              file("n.csv").string(), "-rb", "--eval", reference.string()});
    // Exit code 3 sets this apart from the 1 of a recording that failed: one named reference
    // cannot serve a list, even when the list names the same recording twice.
    EXPECT_EQ(several.exitCode, 3) << several.err;
}

TEST_F(CliBatchChecks, EveryLevelIsPrintedAndStoredAndAnOlderScoreFileKeepsItsForm) {
    const fs::path wav = recording("song");
    // The second line has an inversion, C:maj/3, so the levels that look at the bass have
    // something to weigh; MajminInv is later expected to cover all 6 seconds.
    const fs::path reference = text("ref.lab", "0 3 C:maj\n3 6 C:maj/3\n");
    const auto single = cli({"-e", "t", wav.string(), "-v", "", "-rb", "--eval", reference.string()});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const std::string tag = "\tchord levels for [" + wav.string() + "]: thirds ";
    EXPECT_NE(single.err.find(tag), std::string::npos) << single.err;
    // Each label is searched for from the tag onwards, so a like word earlier in the output cannot
    // satisfy the check.
    for (const char* part : {", triads ", ", tetrads ", ", majmin_inv ", ", sevenths ", ", sevenths_inv ",
                             ", mirex ", "; segmentation ", " (over ", ", under "})
        EXPECT_NE(single.err.find(part, single.err.find(tag)), std::string::npos) << part << "\n"
                                                                                  << single.err;

    // A new file takes every level; an older file is appended to in its own form.
    const std::string olderRow =
        "\"0.5\",\"x\",\"a.wav\",\"h\",\"6.000\",\"0.5\",\"6.000\",\"0.5\",\"6.000\"\n";
    const fs::path older = text("older.csv", olderScoresHeader() + olderRow);
    // Both runs score the same recording against the same reference, so they differ only in
    // whether the scores file already exists with an older header.
    for (const fs::path& scores : {file("new.csv"), older}) {
        const auto run = cli({"-e", "t", wav.string(), "--scores-format", "csv-header", "-v", scores.string(),
                              "-rb", "--eval", reference.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("chord levels over 1 files: thirds "), std::string::npos) << run.err;
    }
    const std::vector<std::string> fresh = linesOf(readFile(file("new.csv")));
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0] + "\n", scoresHeader());
    ScoreRow row;
    ASSERT_TRUE(readScoreRow(fresh[1], row)) << fresh[1];
    EXPECT_TRUE(row.allLevels);
    EXPECT_NEAR(row.recall.at(ChordLevel::MajminInv).weighed, 6.0, 0.01);
    const std::vector<std::string> kept = linesOf(readFile(older));
    // Header, the row that was already there, and the appended one. The appended row has to equal
    // the full row of new.csv cut down to the older form, so no value may change with the form.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0] + "\n", olderScoresHeader());
    EXPECT_EQ(kept[2] + "\n", olderFormOf(fresh[1]) + "\n");

    // Merged with a file of every level, an older file gives the older form; alone, the
    // new files keep theirs and their levels.
    const auto mixed = cli({"--merge", file("new.csv").string(), older.string()});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
    // Rows follow the order of the arguments, new.csv first. Its row in the older form equals
    // kept[2], yet both are printed: merging drops repeated files, not repeated rows.
    EXPECT_EQ(mixed.out, olderScoresHeader() + olderFormOf(fresh[1]) + "\n" + olderRow + kept[2] + "\n");
    // The older rows carry no figures beyond root and majmin, so a summary of all levels would
    // cover only part of the files and is left out.
    EXPECT_EQ(mixed.err.find("chord levels over"), std::string::npos) << mixed.err;
    const auto current = cli({"--merge", file("new.csv").string()});
    ASSERT_EQ(current.exitCode, 0) << current.err;
    EXPECT_EQ(current.out, readFile(file("new.csv")));
    EXPECT_NE(current.err.find("chord levels over 1 files: thirds "), std::string::npos) << current.err;
}

} // namespace
