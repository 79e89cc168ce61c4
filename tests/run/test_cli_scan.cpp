// tonalyx-cli scan runs as a user starts them: the trace on standard output, in a file
// with -o, or nowhere with -n; failures as text on standard error with a non-zero exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

using CliRun = programtest::ProgramRun;

// The build passes its folder in as TONALYX_BINARY_DIR, so the tests start the program of that
// build and not one found through PATH.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

// Fixture that adds a program launcher to the scratch files of ScanFolder. Each run's result comes
// back in a CliRun, so a test can compare an earlier run with a later one.
class CliScan : public ScanFolder {
protected:
    // Starts tonalyx-cli without a shell; its standard output goes to stdoutPath.
    CliRun cli(const std::vector<std::string>& args, const fs::path& stdoutPath = {},
               const std::vector<std::string>& environment = {}) {
        // Without a stdoutPath the output lands in stdout.txt and the last argument of runProgram
        // is true; a target the test names itself, such as /dev/full, is passed with false. Later
        // calls in one test use the same stdout.txt and stderr.txt again, so read earlier results
        // from the returned CliRun and not from these files.
        const fs::path outFile = stdoutPath.empty() ? file("stdout.txt") : stdoutPath;
        return programtest::runProgram(cliPath, args, outFile, file("stderr.txt"), environment,
                                       stdoutPath.empty());
    }

    void SetUp() override {
        // The base set-up has to come first, because the tests put their files in the folder it
        // provides. A skip raised in SetUp keeps the test body from running, so a build without
        // the program skips these tests and does not fail them.
        ScanFolder::SetUp();
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    }
};

} // namespace

// Runs the same scan twice, changing only where the trace goes, and demands byte-for-byte equal
// text.
TEST_F(CliScan, TraceGoesToStandardOutputOrToTheOutputFile) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 2.0));
    const CliRun toStdout = cli({"-x", wav.string(), "-rb"});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.err, "");
    // Searching backwards from position 0 can only match at the very start, so this means "begins
    // with"; the other prefix checks in these tests work the same way.
    EXPECT_EQ(toStdout.out.rfind("\nParameters: BEGIN After Initialization\n", 0), 0u);
    const std::vector<Section> sections = sectionsOf(toStdout.out);
    // An assertion and not an expectation, because sections[2] is read next and would be out of
    // range in a shorter trace.
    ASSERT_EQ(sections.size(), 6u);
    EXPECT_EQ(detectedChordOf(sections[2]), "C");
    EXPECT_EQ(keyOf(sections[2]), "C");

    const fs::path trace = file("trace.txt");
    const CliRun toFile = cli({"-x", wav.string(), "-rb", "-o", trace.string()});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readFile(trace), toStdout.out) << "the same trace, wherever it goes";
}

TEST_F(CliScan, NoTraceWritesNothing) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    const fs::path trace = file("trace.txt");
    // Both -n and -o are given: -n wins, and the named file must not even be created empty.
    const CliRun r = cli({"-x", wav.string(), "-rb", "-n", "-o", trace.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(trace));
}

TEST_F(CliScan, NonAsciiFileNames) {
    // The names hold UTF-8 characters of two and three bytes as well as spaces. A hex escape takes
    // in all hex digits that follow it, so each sequence here ends before a space or a dot; put a
    // letter such as "a" right after one and the literal changes.
    const fs::path wav = stereoWav("Lied \xc3\xbc \xe2\x99\xab.wav", steadyChord(44100, aMinor, 1.0));
    const fs::path trace = file("Spur \xc3\xa9.txt");
    const CliRun r = cli({"-x", wav.string(), "-rb", "-o", trace.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sectionsOf(readFile(trace)).size(), 3u);
}

TEST_F(CliScan, FailuresGoToStandardErrorWithNonZeroExit) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    const fs::path eightBit = file("eight.wav");
    ASSERT_TRUE(wavtest::writeWav(eightBit, std::vector<int32_t>(8000, 5), 2, 44100, 8));
    const fs::path missing = file("missing.wav");
    // The parent folder is never created, so opening the trace fails although the wave file itself
    // is good.
    const fs::path unwritable = file("no-such-folder") / "trace.txt";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each text is the complete standard error, leading newline included, so an extra warning in
    // one of these runs would fail the case too.
    const Case cases[] = {
        {{"-x", missing.string(), "-rb"},
         "\nDetector error: unable to locate or read wave file (" + missing.string() +
             "): No such file or directory\n"},
        {{"-x", wav.string(), "-rb", "-o", unwritable.string()},
         "\nDetector error: unable to open WAVEPLAYER output file (" + unwritable.string() +
             ": No such file or directory)\n"},
        {{"-x"}, "\nDetector error: wave file must be specified first with /p\n"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(c.args);
        // The expected message serves as the label, since it tells the cases apart when an exit
        // code is wrong.
        EXPECT_NE(r.exitCode, 0) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(unwritable));
    // The engine reads 16- and 24-bit PCM only; an 8-bit file is analysed in a converted copy.
    const CliRun eight = cli({"-x", eightBit.string(), "-rb", "-n"});
    EXPECT_EQ(eight.exitCode, 0) << eight.err;
    // Only the beginning is compared, as the path of the converted copy follows it. The notice is
    // no failure: the exit code is 0 although standard error is not empty.
    EXPECT_EQ(eight.err.rfind("tonalyx-cli: " + eightBit.string() +
                                  " is not a 16- or 24-bit PCM WAV file: converted with "
                                  "ffmpeg into ",
                              0),
              0u)
        << eight.err;
}

TEST_F(CliScan, ABrokenSoundSetUpFailsWithItsReasonInsteadOfAborting) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    // This path is searched for twice below. The program's own message holds it once, so a first
    // and a last position that differ prove a second mention.
    const std::string missing = file("no-such-alsa.conf").string();
    const CliRun r = cli({"-p", wav.string(), "-rb", "-n"}, {}, {"ALSA_CONFIG_PATH=" + missing});
    // Exactly 1, not just any non-zero code, so that the run has to end through the reported
    // error.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("\nDetector error: no wave input devices (for the sound output): the ALSA sound "
                         "configuration cannot be read "
                         "(ALSA_CONFIG_PATH=" +
                         missing + "): it defines no sound devices\n"),
              std::string::npos)
        << r.err;
    // ALSA's own word on it reaches the user too.
    EXPECT_NE(r.err.find(missing), r.err.rfind(missing)) << r.err;
}

TEST_F(CliScan, WithoutArgumentsItShowsHowToCallIt) {
    const CliRun run = cli({});
    // A call without arguments has its own code, 3, apart from the 1 of the failed sound set-up;
    // the usage text goes to standard error and leaves standard output empty.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("usage: tonalyx-cli -x FILE", 0), 0u) << run.err;
}

TEST_F(CliScan, TraceThatCannotBeWrittenIsAFailure) {
    // On Linux this device can be opened, but each write to it fails with "No space left on
    // device". That reaches the write error, which a path that cannot be opened never would.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    const CliRun toFile = cli({"-x", wav.string(), "-rb", "-o", "/dev/full"});
    EXPECT_NE(toFile.exitCode, 0);
    EXPECT_EQ(
        toFile.err,
        "\nDetector error: unable to write WAVEPLAYER output file (/dev/full): No space left on device\n");
    // Here the program's standard output itself is the full device, so the trace is lost while the
    // message still arrives through stderr.txt.
    const CliRun toStdout = cli({"-x", wav.string(), "-rb"}, "/dev/full");
    EXPECT_NE(toStdout.exitCode, 0);
    EXPECT_NE(toStdout.err.find("standard output"), std::string::npos) << toStdout.err;
}

TEST_F(CliScan, QtAndTheSoundLibraryAreLoadedOnlyByTheRunsThatUseThem) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    // Points the per-user settings into the test's folder, so that the run with -y does not
    // overwrite the settings of whoever runs the tests, and the run with -rr does not depend on
    // them.
    const std::string config = "XDG_CONFIG_HOME=" + file("config").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Whether libQt6Core has to show up in the loader's report; false means it must be absent.
        bool qt;
        // The same for libportaudio.
        bool sound;
    };
    // The scan with saved parameters comes before the one that saves them, so it must also succeed
    // when this test has stored nothing yet.
    const std::vector<Case> cases = {
        {"scan, built-in parameters", {"-x", wav.string(), "-rb", "-n"}, false, false},
        {"scan, saved parameters", {"-x", wav.string(), "-rr", "-n"}, true, false},
        {"scan saving its parameters", {"-x", wav.string(), "-rb", "-y", "-n"}, true, false},
        {"device list", {"--list-devices"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dynamic loader names every library it loads on standard error.
        const CliRun run = cli(c.args, {}, {config, "LD_DEBUG=files"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Comparing two booleans checks both directions: the device list fails if Qt is loaded and
        // also if the sound library is not.
        EXPECT_EQ(run.err.find("libQt6Core") != std::string::npos, c.qt);
        EXPECT_EQ(run.err.find("libportaudio") != std::string::npos, c.sound);
        // A module that does not load is reported with words such as "cannot be loaded" or "cannot
        // be used", and a scan can still exit with 0 after that, so the exit code alone would not
        // show it.
        EXPECT_EQ(run.err.find("cannot be"), std::string::npos) << run.err;
    }
}

TEST_F(CliScan, WithoutItsModulesAProgramSaysWhatIsMissingAndScansOn) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    // The program alone, away from the modules that lie beside it in the build folder.
    const fs::path lonely = file("bin") / "tonalyx-cli";
    // copy_file creates no folders, so bin has to exist first. The copy keeps the permissions of
    // the original and can therefore be started.
    fs::create_directories(lonely.parent_path());
    fs::copy_file(cliPath, lonely);
    const std::string config = "XDG_CONFIG_HOME=" + file("config").string();

    // Calls runProgram directly because cli() always starts the program in the build folder. Each
    // run gets its own pair of output files.
    const CliRun scan = programtest::runProgram(lonely, {"-x", wav.string(), "-rb", "-n"}, file("out1.txt"),
                                                file("err1.txt"), {config});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(scan.err, "") << "a scan needs neither module";

    const CliRun saved = programtest::runProgram(lonely, {"-x", wav.string(), "-rr", "-n"}, file("out2.txt"),
                                                 file("err2.txt"), {config});
    // Missing settings are reported but do not stop the scan, so the exit code stays 0 while
    // standard error names the library that was looked for.
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_NE(saved.err.find("the per-user settings cannot be used: "), std::string::npos) << saved.err;
    EXPECT_NE(saved.err.find("libtonalyx-settings.so"), std::string::npos) << saved.err;

    const CliRun devices =
        programtest::runProgram(lonely, {"--list-devices"}, file("out3.txt"), file("err3.txt"), {config});
    // Output and input devices are reported separately, each with the reason, so both messages are
    // looked for.
    EXPECT_NE(devices.err.find("no sound output device: the sound module cannot be loaded: "),
              std::string::npos)
        << devices.err;
    EXPECT_NE(devices.err.find("no sound input device: the sound module cannot be loaded: "),
              std::string::npos)
        << devices.err;
    // No device in either section, only the input section's heading.
    EXPECT_EQ(devices.out, "\nInput devices (--live -dN):\n");
}
