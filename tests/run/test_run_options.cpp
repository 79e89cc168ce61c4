// Option vector parsing: tables of vectors with their result, error text and fields,
// run in a scratch current folder that holds parameter files and annotation folders.
#include "run/run_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Wraps a message the way a failed parse reports it, with a newline on both sides, so "x" becomes
// "\nDetector error: x\n". The rows for /q compare with bare text instead, because that message
// comes without the wrapping.
std::string detectorError(const std::string& message) {
    return "\nDetector error: " + message + "\n";
}

// The temporary stream is closed at the end of the statement, so the file is complete when the
// next step runs. The parent folder has to exist already: a failed open is not reported here.
void touch(const fs::path& path) {
    std::ofstream(path) << "x\n";
}

// Gives each test a fresh folder and makes it the current folder of the process. The relative
// names in the tables, such as song.wav or chos, resolve there, and a file added to or removed
// from SetUp can change what a row expects.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be read before the current folder changes, since TearDown goes back to it.
        previous = fs::current_path();
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process share the name and rely on TearDown having removed the folder.
        root = fs::temp_directory_path() / ("tonalyx-options-" + std::to_string(getpid()));
        // Clears what an aborted run with the same process id may have left behind; stale files
        // would alter the folder listings.
        fs::remove_all(root);
        fs::create_directories(root / "chos");
        fs::create_directories(root / "nochos");
        // A folder with the name of a parameter file, for the row that expects /rf to refuse
        // anything but a file.
        fs::create_directories(root / "folder.params");
        touch(root / "detect.params");
        touch(root / "my.params");
        touch(root / "song.wav");
        touch(root / "chos" / "a.cho");
        // The two names in nochos are near misses for .cho: one has a longer extension and the
        // other differs in case. The folder therefore has files but counts as having no
        // annotations.
        touch(root / "nochos" / "b.chox");
        touch(root / "nochos" / "c.CHO");
        fs::current_path(root);
    }
    void TearDown() override {
        // The process leaves the folder before it is deleted. Otherwise the current folder would
        // no longer exist, and the next SetUp would throw when it asks for it.
        fs::current_path(previous);
        fs::remove_all(root);
    }

    // Takes ownership of the object that the pointer form of parseRunOptions hands out, and passes
    // the result code back through the reference. The tests expect an object after a failed parse
    // too, because the error text and the fields set so far are read from it.
    std::unique_ptr<RunOptions> parse(const std::vector<std::string>& args, int32_t& result) {
        RunOptions* out = nullptr;
        result = parseRunOptions(args, out);
        return std::unique_ptr<RunOptions>(out);
    }

    fs::path previous;
    fs::path root;
};

// One row of the table. The check is optional and is also run for rows that fail, so it can look
// at the fields a failed parse leaves behind.
struct Case {
    const char* what;
    std::vector<std::string> args;
    int32_t result;
    std::string error;
    std::function<void(const RunOptions&)> check;
};

TEST_F(ScratchFolder, EmptyVectorGivesDefaults) {
    // Starts at a value the test does not expect, so a result that was left unwritten cannot pass
    // for success.
    int32_t result = -1;
    auto o = parse({}, result);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(o->waveFile, "");
    // With no folder in the vector, the work folder falls back to the current folder, which SetUp
    // has made the scratch folder.
    EXPECT_EQ(fs::path(o->workFolder), fs::current_path());
    EXPECT_EQ(o->outputFile, "");
    EXPECT_EQ(o->experimentId, "");
    EXPECT_EQ(o->errorText, "");
    EXPECT_EQ(o->paramFile, "");
    EXPECT_EQ(o->choFolder, "");
    EXPECT_EQ(o->scoringFile, "VaviruOutput.csv");
    EXPECT_EQ(o->paramSource, 0);
    EXPECT_EQ(o->formatFlag, 1024);
    EXPECT_EQ(o->deviceIndex, 0);
    EXPECT_FALSE(o->scanOnly);
    EXPECT_FALSE(o->recordChords);
    EXPECT_FALSE(o->scoreRun);
    EXPECT_FALSE(o->noTrace);
    // The one switch in this list that starts on; /k turns it off and /k+ turns it on again.
    EXPECT_TRUE(o->useKey);
    EXPECT_FALSE(o->waveExpected);
    EXPECT_FALSE(o->annotationFolderMode);
    EXPECT_FALSE(o->saveParams);
}

TEST_F(ScratchFolder, TableOfVectors) {
    // The first row's check captures this by reference, so it has to stay in scope until the loop
    // over the rows is done.
    const std::string cwd = fs::current_path().string();
    const std::vector<Case> cases = {
        {"dialog vector without tools folder",
         {"/p", "/home/me/My Music/song.wav", "/n", "/rb"},
         0,
         "",
         [&](const RunOptions& o) {
             EXPECT_EQ(o.waveFile, "/home/me/My Music/song.wav");
             // The letter after /r picks the value: b gives 1, f gives 2, r gives 3, and d, x or
             // no letter gives 0. The last /r in the vector wins. With neither /p nor /z the rows
             // expect 0, even after /rb.
             EXPECT_EQ(o.paramSource, 1);
             EXPECT_TRUE(o.noTrace);
             EXPECT_EQ(o.workFolder, cwd);
         }},
        {"dialog vector with tools folder, dash forms",
         {"-p", "/home/me/My Music/song.wav", "-n", "-rd", "/home/me/tools"},
         0,
         "",
         [](const RunOptions& o) {
             // The path starts with a slash like an option, but the further slashes in it make it
             // positional. The file does not have to exist for that.
             EXPECT_EQ(o.waveFile, "/home/me/My Music/song.wav");
             EXPECT_EQ(o.paramSource, 0);
             EXPECT_TRUE(o.noTrace);
             EXPECT_TRUE(o.waveExpected);
             // The second positional element becomes the work folder. /rd does not consume the
             // element after it, so the folder stays positional.
             EXPECT_EQ(o.workFolder, "/home/me/tools");
         }},
        {"scan of an absolute path with a blank",
         {"/x", "/tmp/a b.wav"},
         0,
         "",
         [](const RunOptions& o) {
             EXPECT_TRUE(o.scanOnly);
             // The blank is part of the element: the parser receives separate strings and does not
             // split them again.
             EXPECT_EQ(o.waveFile, "/tmp/a b.wav");
         }},
        {"an existing top-level folder is positional",
         {"-p", "/tmp"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.waveFile, "/tmp"); }},
        {"upper case, either prefix, trailing letters",
         {"-P", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_TRUE(o.waveExpected); }},
        {"/Pxyz is /p",
         {"/Pxyz", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.waveFile, "song.wav"); }},
        {"/help is /h, no effect",
         {"/help"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_FALSE(o.waveExpected); }},
        {"/t /i /? accepted", {"/t", "-i", "/?"}, 0, "", nullptr},
        {"lone slash", {"/"}, 3, detectorError("unrecognized option (/)"), nullptr},
        {"lone dash", {"-"}, 3, detectorError("unrecognized option (-)"), nullptr},
        {"unknown letter", {"/w"}, 3, detectorError("unrecognized option (/w)"), nullptr},
        {"empty element is positional",
         {"/p", ""},
         3,
         detectorError("wave file must be specified with /p"),
         nullptr},
        {"empty element without /p is ignored",
         {""},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.waveFile, ""); }},
        {"/p without file", {"/p"}, 3, detectorError("wave file must be specified first with /p"), nullptr},
        {"/x without file", {"/x"}, 3, detectorError("wave file must be specified first with /p"), nullptr},
        {"/e sets four flags",
         {"/e", "EXP1", "song.wav"},
         0,
         "",
         [](const RunOptions& o) {
             // /e consumes one element as the identifier and also turns on scanning, scoring, no
             // trace and the expectation of a wave file, so the vector needs no /p or /x.
             EXPECT_EQ(o.experimentId, "EXP1");
             EXPECT_TRUE(o.scanOnly);
             EXPECT_TRUE(o.scoreRun);
             EXPECT_TRUE(o.noTrace);
             EXPECT_TRUE(o.waveExpected);
             EXPECT_EQ(o.waveFile, "song.wav");
         }},
        {"/e takes the next element whatever it is",
         {"/e", "-n", "song.wav"},
         0,
         "",
         [](const RunOptions& o) {
             // The element after /e is consumed without a look at its prefix, so -n becomes the
             // identifier here and does not act as an option.
             EXPECT_EQ(o.experimentId, "-n");
             EXPECT_EQ(o.waveFile, "song.wav");
         }},
        {"/e last", {"/p", "song.wav", "/e"}, 3, detectorError("missing experiment ID string"), nullptr},
        {"/o last", {"/o"}, 3, detectorError("missing output file name after /o"), nullptr},
        {"/v last has the /o message",
         {"/v"},
         3,
         detectorError("missing output file name after /o"),
         nullptr},
        {"/o takes /p as its file",
         {"/o", "/p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) {
             // /o also takes its value unseen. That uses up /p, so no wave file is expected, and
             // the positional song.wav is left without effect and without an error.
             EXPECT_EQ(o.outputFile, "/p");
             EXPECT_FALSE(o.waveExpected);
             EXPECT_EQ(o.waveFile, "");
         }},
        {"/v sets the scoring file",
         {"/v", "out.csv"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.scoringFile, "out.csv"); }},
        {"/v with an empty name",
         {"/v", ""},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.scoringFile, ""); }},
        {"/d5", {"/d5"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 5); }},
        {"/d 63 with blank", {"/d 63"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 63); }},
        {"/d+7", {"/d+7"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 7); }},
        {"/d64 ignored", {"/d64"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 0); }},
        {"/d-1 ignored", {"/d-1"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 0); }},
        {"/dx ignored", {"/dx"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 0); }},
        {"/d3 then /dx keeps 3",
         {"/d3", "/dx"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 3); }},
        {"/d huge ignored",
         {"/d99999999999999"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.deviceIndex, 0); }},
        {"/k turns the key off", {"/k"}, 0, "", [](const RunOptions& o) { EXPECT_FALSE(o.useKey); }},
        {"/k+ turns it on", {"/k", "/k+"}, 0, "", [](const RunOptions& o) { EXPECT_TRUE(o.useKey); }},
        {"/kx off", {"/kx"}, 0, "", [](const RunOptions& o) { EXPECT_FALSE(o.useKey); }},
        {"/f alone", {"/f"}, 3, detectorError("invalid format option"), nullptr},
        {"/fabc gives 0", {"/fabc"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.formatFlag, 0); }},
        {"/f4096", {"/f4096"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.formatFlag, 4096); }},
        {"/f -12", {"/f -12"}, 0, "", [](const RunOptions& o) { EXPECT_EQ(o.formatFlag, -12); }},
        {"/f saturates",
         {"/f99999999999"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.formatFlag, 2147483647); }},
        {"/z /c /s /n /y flags",
         {"/c", "/s", "/n", "/y"},
         0,
         "",
         [](const RunOptions& o) {
             EXPECT_TRUE(o.recordChords);
             EXPECT_TRUE(o.scoreRun);
             EXPECT_TRUE(o.noTrace);
             EXPECT_TRUE(o.saveParams);
         }},
        {"/rb with /p",
         {"/rb", "/p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 1); }},
        {"/RB equals /rb",
         {"/RB", "-p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 1); }},
        {"/rr with /p",
         {"/p", "song.wav", "/rr"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 3); }},
        {"/r alone gives 0",
         {"/rb", "/r", "/p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 0); }},
        {"/rx gives 0",
         {"/rx", "/p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 0); }},
        {"/r without /p has no effect",
         {"/rb"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 0); }},
        {"last /r counts",
         {"/rb", "/rr", "/p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.paramSource, 3); }},
        {"/rf last needs detect.params here",
         {"/p", "song.wav", "/rf"},
         0,
         "",
         [](const RunOptions& o) {
             // With nothing after it, /rf falls back to detect.params, which SetUp created in the
             // current folder. Without that file this row would end in the "not found" error.
             EXPECT_EQ(o.paramFile, "detect.params");
             EXPECT_EQ(o.paramSource, 2);
         }},
        {"/rf -n does not consume -n",
         {"/p", "song.wav", "/rf", "-n"},
         0,
         "",
         [](const RunOptions& o) {
             // Unlike /e and /o, /rf checks the next element. One that looks like an option is
             // left in place and parsed in its turn, which is why noTrace is set as well.
             EXPECT_EQ(o.paramFile, "detect.params");
             EXPECT_TRUE(o.noTrace);
         }},
        {"/rf name consumes the name",
         {"/rf", "my.params", "/p", "song.wav"},
         0,
         "",
         [](const RunOptions& o) {
             // The consumed name no longer counts as positional, so song.wav is still the first
             // positional element and becomes the wave file.
             EXPECT_EQ(o.paramFile, "my.params");
             EXPECT_EQ(o.waveFile, "song.wav");
         }},
        {"/rf song.wav takes song.wav",
         {"/rf", "song.wav"},
         0,
         "",
         [](const RunOptions& o) {
             // The name is taken whatever its extension, as long as a file of that name exists.
             // The value 2 for a parameter file is not kept, since the vector has no /p.
             EXPECT_EQ(o.paramFile, "song.wav");
             EXPECT_EQ(o.paramSource, 0);
         }},
        {"/rf missing file",
         {"/rf", "absent.params"},
         3,
         detectorError("specified or default parameter file not found"),
         nullptr},
        {"/rf names a folder",
         {"/rf", "folder.params"},
         3,
         detectorError("specified or default parameter file not found"),
         nullptr},
        {"/rf absolute path is looked for below the current folder",
         {"/rf", "/etc/hostname"},
         3,
         detectorError("specified or default parameter file not found"),
         nullptr},
        {"second positional is the work folder, third ignored",
         {"/p", "song.wav", "/opt/tools", "extra"},
         0,
         "",
         [](const RunOptions& o) {
             // Positional elements are assigned by their order: the first is the wave file, the
             // second the work folder, and a third is dropped without an error.
             EXPECT_EQ(o.workFolder, "/opt/tools");
             EXPECT_EQ(o.waveFile, "song.wav");
         }},
        {"positional before /p counts",
         {"song.wav", "/p"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.waveFile, "song.wav"); }},
        {"/z folder with annotations",
         {"/z", "chos", "/rb"},
         0,
         "",
         [](const RunOptions& o) {
             // With /z the first positional element is the annotation folder, and as no second one
             // follows it serves as the work folder too.
             EXPECT_EQ(o.choFolder, "chos");
             EXPECT_EQ(o.workFolder, "chos");
             EXPECT_EQ(o.paramSource, 1);
         }},
        {"/z and /p: first positional is the folder",
         {"/p", "chos", "/z"},
         0,
         "",
         [](const RunOptions& o) {
             // /z decides the meaning of the first positional element even when /p comes before
             // it. The roles are therefore settled after the whole vector is read, not while the
             // options go by.
             EXPECT_EQ(o.choFolder, "chos");
             EXPECT_EQ(o.waveFile, "");
         }},
        {"/z without folder",
         {"/z"},
         3,
         detectorError("missing folder specification for /z option"),
         nullptr},
        {"/z missing folder",
         {"/z", "absent"},
         3,
         detectorError("chosen folder for .CHO files not found"),
         nullptr},
        {"/z names a file",
         {"/z", "song.wav"},
         3,
         detectorError("chosen folder for .CHO files not found"),
         nullptr},
        {"/z folder without exact .cho",
         {"/z", "nochos"},
         3,
         detectorError("chosen folder for .CHO files contains no .CHO files"),
         nullptr},
        {"/q alone", {"/q"}, 3, "throwing a test exception", nullptr},
        {"/q after a success",
         {"/p", "song.wav", "/q"},
         3,
         "throwing a test exception",
         [](const RunOptions& o) { EXPECT_EQ(o.waveFile, "song.wav"); }},
        {"/q with an earlier failure reports the earlier one",
         {"/q", "/w"},
         3,
         detectorError("unrecognized option (/w)"),
         nullptr},
        {"/q with a later final-step failure",
         {"/q", "/p"},
         3,
         detectorError("wave file must be specified first with /p"),
         nullptr},
        {"failure keeps fields set before it",
         {"/o", "trace.txt", "/d9", "/w", "/n"},
         3,
         detectorError("unrecognized option (/w)"),
         [](const RunOptions& o) {
             // Parsing stops at the element that fails: the output file and device 9 from before
             // /w are kept, while the /n after it is not applied.
             EXPECT_EQ(o.outputFile, "trace.txt");
             EXPECT_EQ(o.deviceIndex, 9);
             EXPECT_FALSE(o.noTrace);
         }},
        {"non-ASCII names",
         {"-p", "/tmp/Müsik/Ünïcødé.wav"},
         0,
         "",
         [](const RunOptions& o) { EXPECT_EQ(o.waveFile, "/tmp/Müsik/Ünïcødé.wav"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = -1;
        auto o = parse(c.args, result);
        // Fatal, because the lines below dereference the object. It ends the whole test, so the
        // rows after it are not run.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(o->errorText, c.error);
        // A work folder is expected after a successful parse only; a failure may come before the
        // default is filled in.
        if (c.result == 0) {
            EXPECT_FALSE(o->workFolder.empty());
        }
        // Rows without a check hold an empty function, and calling one would throw
        // std::bad_function_call.
        if (c.check)
            c.check(*o);
    }
}

// The long options set improvedMode and liveInput in the value the vector is then parsed
// into; the result equals the parse of the vector with -l in front and improvedMode set
// afterwards, as the front doors did before.
TEST_F(ScratchFolder, AStartingValueKeepsWhatTheVectorDoesNotSet) {
    // The two flags are set in the object before the parse; the vector is what is then parsed on
    // top of them.
    struct Start {
        bool improved;
        bool live;
        std::vector<std::string> args;
    };
    const std::vector<Start> starts = {
        {true, false, {"-x", "song.wav"}},
        {false, false, {"-e", "id", "song.wav", "-v", ""}},
        {true, true, {"-n"}},
        {false, true, {"-d3", "chos", "-rd", "-o", "live.trace"}},
        {true, true, {"-l", "-n", "-rb"}},
        {false, true, {"-x", "song.wav"}},
        {true, false, {"-x", "song.wav", "-q"}},
        {true, false, {"-w"}},
    };
    for (const Start& c : starts) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + (c.live ? " live" : "") +
                     (c.improved ? " improved" : ""));
        std::vector<std::string> vector = c.args;
        // Putting -l in front is the vector's way of setting liveInput. The row that already holds
        // -l gets it twice here, which must make no difference.
        if (c.live)
            vector.insert(vector.begin(), "-l");
        int32_t expectedResult = -1;
        auto expected = parse(vector, expectedResult);
        // Set after the parse, since the short options have no letter for it in these rows. It
        // matters only on success, when the whole objects are compared.
        if (expectedResult == 0)
            expected->improvedMode = c.improved;

        // Prepared before the call. If the parser reset its target to defaults first, both flags
        // would be lost and the comparison below would fail.
        RunOptions into;
        into.improvedMode = c.improved;
        into.liveInput = c.live;
        EXPECT_EQ(parseRunOptions(c.args, into), expectedResult);
        EXPECT_EQ(into.errorText, expected->errorText);
        if (expectedResult == 0) {
            // Compares the complete values. After a failure only the result and the error text
            // have to agree, because the fields set up to that point are not part of the rule
            // tested here.
            EXPECT_TRUE(into == *expected);
        }
    }
    EXPECT_EQ(defaultWorkFolder(), fs::current_path().string());
}

struct Element {
    std::string text;
    bool option;
};

// A dash at the start makes an element an option, even in "-/tmp/x". A slash does so unless
// another slash follows or the name exists at the top level: "/x/" and "/tmp" are positional,
// while "/rd" and "/no-such-thing-here" are options. The outcome thus depends on the machine's
// root folder, where /tmp and /etc must exist and the option names must not.
TEST_F(ScratchFolder, OptionPrefixRule) {
    const std::vector<Element> elements = {
        {"-p", true},
        {"-", true},
        {"/p", true},
        {"/", true},
        {"/rd", true},
        {"/tmp", false},
        {"/etc", false},
        {"/home/me/tools", false},
        {"/x/", false},
        {"song.wav", false},
        {"", false},
        {"-/tmp/x", true},
        {"/no-such-thing-here", true},
    };
    for (const auto& e : elements) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(isOptionElement(e.text), e.option);
    }
}

TEST_F(ScratchFolder, FindFilesWithExtensionIsExact) {
    touch(root / "chos" / "b.cho");
    touch(root / "chos" / "c.cho.txt");
    touch(root / "chos" / "d.Cho");
    touch(root / "chos" / ".cho");
    // Filled beforehand to show that the call replaces the list and does not append to it.
    std::vector<std::string> names = {"stale"};
    // The three are a.cho from SetUp, b.cho and the file named just ".cho". c.cho.txt ends in
    // another extension and d.Cho differs in case. A search built on std::filesystem's extension()
    // would miss ".cho", because that function sees no extension in it.
    EXPECT_EQ(findFilesWithExtension(root / "chos", ".cho", names), 3);
    // Folders are listed in no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".cho", "a.cho", "b.cho"}));
    // A missing folder counts as one without matches: the call returns 0 and empties the list
    // instead of throwing.
    EXPECT_EQ(findFilesWithExtension(root / "absent", ".cho", names), 0);
    EXPECT_TRUE(names.empty());
    // The case has to match in this direction too: c.CHO is found when .CHO is asked for, and
    // b.chox is not.
    EXPECT_EQ(findFilesWithExtension(root / "nochos", ".CHO", names), 1);
}

} // namespace
