// What tonalyx-cli says when a run fails: the real program on real malformed files and
// the real ffmpeg, each message naming the file concerned and the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

using CliRun = programtest::ProgramRun;

// The tests start the built program as a process of its own, so exit codes and standard error are
// what a caller would see. SetUp skips the test when nothing is built at this path.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

class CliMessages : public ScanFolder {
protected:
    // The cache and settings folders of the run are moved below the test's own files, so the
    // user's real ones have no say in a message. Tests also plant things there: a link at
    // cache/Tonalyx, a settings file at config/Velmora/Tonalyx.conf. Each call names the same
    // stdout.txt and stderr.txt, so look at a run through the returned CliRun, not through those
    // files after a later call.
    CliRun cli(const std::vector<std::string>& args) {
        return programtest::runProgram(
            cliPath, args, file("stdout.txt"), file("stderr.txt"),
            {"XDG_CACHE_HOME=" + file("cache").string(), "XDG_CONFIG_HOME=" + file("config").string()}, true);
    }

    // The base comes first, as it prepares the folder the tests write in. A skip raised here keeps
    // GoogleTest from running the test body at all.
    void SetUp() override {
        ScanFolder::SetUp();
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    }

    // EXPECT, not ASSERT: a fatal assertion can only stand in a function returning void. After a
    // failed write the test is marked as failed but still gets the path and goes on.
    fs::path write(const std::string& name, const wavtest::Bytes& bytes) const {
        EXPECT_TRUE(wavtest::writeBytes(file(name), bytes));
        return file(name);
    }
};

// 4000 values of 16 bits make 8000 bytes, which are 2000 frames in the stereo format of pcmFormat.
wavtest::Bytes pcmData() {
    return wavtest::pcmBytes(std::vector<int32_t>(4000, 100), 16);
}

// Format tag 1 is integer PCM, here with two channels. The float file further down differs by its
// tag 3.
wavtest::Chunk pcmFormat() {
    return wavtest::fmtChunk(1, 2, 44100, 16);
}

} // namespace

TEST_F(CliMessages, ABrokenPcmWaveFileGetsTheReadersReasonNotTheConverters) {
    // The sound file from which the damaged ones are made: by changing one byte, or by keeping
    // only its first bytes.
    const wavtest::Bytes whole = wavtest::riffFile({pcmFormat(), wavtest::dataChunk(pcmData())});
    wavtest::Bytes rifx = whole;
    // The fourth byte turns the leading "RIFF" into "RIFX"; all the other bytes stay as they were.
    rifx[3] = 'X';
    // The cuts follow the layout of a RIFF file. 10 bytes are less than the 12 of the RIFF header.
    // 30 bytes hold that header, the 8-byte head of the format chunk and only 10 bytes of its
    // body. The LIST chunk declares 100000 bytes but brings 20, so a next chunk would lie past the
    // end. The empty file is named .mp3, yet gets the reader's reason too.
    const struct {
        const char* name;
        wavtest::Bytes bytes;
        std::string reason;
    } cases[] = {
        {"rifx.wav", rifx, "a big-endian (RIFX) file; only little-endian RIFF WAVE files are read"},
        {"not-wave.wav", wavtest::riffFile({pcmFormat(), wavtest::dataChunk(pcmData())}, "WAVX"),
         "a RIFF file, but not of the WAVE form"},
        {"short-header.wav", wavtest::Bytes(whole.begin(), whole.begin() + 10),
         "the file ends inside its 12-byte RIFF header"},
        {"cut-format.wav", wavtest::Bytes(whole.begin(), whole.begin() + 30),
         "the file ends inside its format (fmt) chunk"},
        {"no-data.wav", wavtest::riffFile({pcmFormat()}), "it has no data chunk"},
        {"endless-chain.wav",
         wavtest::riffFile({pcmFormat(), wavtest::Chunk{"LIST", wavtest::Bytes(20, 'x'), 100000, true}}),
         "its chunk list runs past the end of the file before a data chunk"},
        {"empty.mp3", {}, "the file is empty"},
    };
    for (const auto& c : cases) {
        const fs::path path = write(c.name, c.bytes);
        const CliRun run = cli({"-x", path.string(), "-n", "-rb"});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // Standard error is compared whole, so a further line from a converter would fail the case
        // as well.
        EXPECT_EQ(run.err, "\nDetector error: unable to locate or read wave file (" + path.string() +
                               "): " + c.reason + "\n")
            << c.name;
    }
}

TEST_F(CliMessages, OnlyAnotherFormatGoesToTheConverterAndItsFailureSaysItRan) {
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    // A float WAV file is another sample type: converted, then scanned.
    const fs::path floatWave =
        write("float.wav",
              wavtest::riffFile({wavtest::fmtChunk(3, 1, 44100, 32),
                                 wavtest::dataChunk(wavtest::floatBytes(steadyChord(44100, cMajor, 1.0)))}));
    // Tag 3 marks float samples: sound that can be scanned, but only after conversion. The run
    // succeeds and still mentions the conversion on standard error.
    const CliRun converted = cli({"-x", floatWave.string(), "-n", "-rb"});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_NE(converted.err.find("converted with ffmpeg"), std::string::npos) << converted.err;

    std::string text;
    for (int line = 0; line < 2000; ++line)
        text += std::to_string(line) + " a line of notes, not of sound\n";
    const fs::path notes = write("notes.txt", wavtest::Bytes(text.begin(), text.end()));
    const std::string garbage = "this is not an MP3 stream";
    const fs::path broken = write("broken.mp3", wavtest::Bytes(garbage.begin(), garbage.end()));
    // The text file gets a fixed wording that can be compared whole. For the broken MP3 the words
    // come from ffmpeg itself and may differ between its releases, so only the file's path
    // followed by a colon is looked for.
    const struct {
        fs::path path;
        std::string detail; // empty: ffmpeg's own words
    } cases[] = {
        {notes, "not an audio file: ffmpeg found no audio stream in it"},
        {broken, ""},
    };
    for (const auto& c : cases) {
        const CliRun run = cli({"-x", c.path.string(), "-n", "-rb"});
        EXPECT_EQ(run.exitCode, 1) << c.path;
        const std::string start =
            "unable to convert " + c.path.string() + " into a PCM WAV file: the conversion failed (";
        // rfind with position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        if (!c.detail.empty())
            EXPECT_EQ(run.err, start + c.detail + ")\n");
        else
            EXPECT_NE(run.err.find(c.path.string() + ": "), std::string::npos) << run.err;
        // A converter that ran and failed must not be reported as one that could not be started.
        EXPECT_EQ(run.err.find("Unable to start"), std::string::npos) << run.err;
    }
}

TEST_F(CliMessages, ASymlinkedCacheFolderIsNamedAsALinkAndRefused) {
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    fs::create_directories(file("cache"));
    fs::create_directories(file("elsewhere"));
    // cli() sets XDG_CACHE_HOME to cache, so this link sits exactly where the program wants its
    // folder for converted files.
    fs::create_directory_symlink(file("elsewhere"), file("cache") / "Tonalyx");
    const std::string garbage = "this is not an MP3 stream";
    // The song must be something other than a WAV file: only an input that needs converting brings
    // the cache folder into play.
    const fs::path song = write("song.mp3", wavtest::Bytes(garbage.begin(), garbage.end()));
    const CliRun run = cli({"-x", song.string(), "-n", "-rb"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "unable to convert " + song.string() +
                  " into a PCM WAV file: Error accessing temporary folder (" +
                  (file("cache") / "Tonalyx").string() +
                  " is a symbolic link: refused, converted files are written only into a real folder)\n");
    // The message alone would not show that the refusal came in time; the empty target shows that
    // nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(file("elsewhere")));
}

TEST_F(CliMessages, AnUnknownOptionIsNamedWithTheKnownOnesNearIt) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 0.5));
    // An option with "=" is matched by the part before it but quoted whole, as --jsn=a.json shows.
    // Where no known option is near, and for the short forms, the text ends without a suggestion.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--lab-file", "x.lab"}, "unrecognized option (--lab-file); did you mean --lab?"},
        {{"--recurse"}, "unrecognized option (--recurse); did you mean --recursive?"},
        {{"--output", "json"}, "unrecognized option (--output); did you mean --outputs?"},
        {{"--jsn=a.json"}, "unrecognized option (--jsn=a.json); did you mean --json?"},
        {{"--evl", "a.lab"}, "unrecognized option (--evl); did you mean --eval?"},
        {{"--frobnicate"}, "unrecognized option (--frobnicate)"},
        {{"-w"}, "unrecognized option (-w)"},
        {{"/w"}, "unrecognized option (/w)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-x", wav.string(), "-n", "-rb"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = cli(args);
        // In these tests 3 is the exit code for a command line that is refused, and 1 the code for
        // a run that fails.
        EXPECT_EQ(run.exitCode, 3) << c.said;
        EXPECT_EQ(run.err, "\nDetector error: " + c.said + "\n");
    }
    // The value of -o may look like a long option: it is a file name all the same.
    const CliRun named = cli({"-x", wav.string(), "-rb", "-o", "--trace"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // The name is relative, so the file lands in the working directory of the test process and not
    // in the test's folder. That is why it is removed by hand below.
    EXPECT_TRUE(fs::exists("--trace"));
    fs::remove("--trace");
}

TEST_F(CliMessages, AParameterErrorNamesTheParameterSourceNotTheRecording) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 0.5));
    const std::string tooLong =
        "Detector: detector_SamplesPerBuffer of 50000000 is more than the largest block, "
        "4194304 frames";
    fs::create_directories(file("tools"));
    std::ofstream(file("tools") / "detect.params") << "detector_SamplesPerBuffer 50000000\n";
    fs::create_directories(file("config") / "Velmora");
    std::ofstream(file("config") / "Velmora" / "Tonalyx.conf")
        << "[Parameters]\ndetector_SamplesPerBuffer=50000000\n";
    // The same bad value lies in both places during both runs, so the source in the brackets is
    // what tells which one was read: the folder's detect.params with -rd, the settings file below
    // config with -rr.
    const struct {
        std::vector<std::string> args;
        std::string source;
    } cases[] = {
        {{"-x", wav.string(), file("tools").string(), "-n", "-rd"},
         "parameter file " + (file("tools") / "detect.params").string()},
        {{"-x", wav.string(), "-n", "-rr"}, "the per-user store"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.source;
        EXPECT_EQ(run.err, tooLong + " (" + c.source + ")\n");
    }
}

// A file that opens as wave data but ends before the data its header declares is read to
// where it ends and then fails: the text names the file and why, and no report is left
// that looks complete.
TEST_F(CliMessages, AWaveFileThatEndsBeforeItsDataSaysSoAtTheEnd) {
    // One second of stereo sound: 88200 values of 16 bits, 176400 bytes.
    const wavtest::Bytes data = wavtest::pcmBytes(std::vector<int32_t>(2 * 44100, 100), 16);
    wavtest::Bytes whole = wavtest::riffFile({pcmFormat(), wavtest::dataChunk(data)});
    // Drops the last 88200 bytes while the header goes on declaring 176400, so half a second can
    // be read before the data runs out.
    whole.resize(whole.size() - data.size() / 2);
    const fs::path path = write("ends-early.wav", whole);
    const fs::path lab = file("ends-early.lab");
    const CliRun run = cli({"-x", path.string(), "-n", "-rb", "--lab", lab.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "\nDetector error: playback or scan failed (" + path.string() +
                           ": the file ends before the data its header declares)\n");
    EXPECT_FALSE(fs::exists(lab));
}

TEST_F(CliMessages, SpeedAndPitchOutOfRangeOrWithoutSoundAreRefused) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 0.5));
    // The numbers lie just outside each range, and a refused value is quoted as it was typed.
    // "-13" after --pitch counts as its value, not as an option. In the -x cases the values are
    // within range, so what is refused there is the kind of run.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-p", wav.string(), "--speed", "49"},
         "--speed takes the song's speed in whole percent, from 50 to 150 (not 49)"},
        {{"-p", wav.string(), "--speed=151"},
         "--speed takes the song's speed in whole percent, from 50 to 150 (not 151)"},
        {{"-p", wav.string(), "--speed", "75.5"},
         "--speed takes the song's speed in whole percent, from 50 to 150 (not 75.5)"},
        {{"-p", wav.string(), "--speed", "fast"},
         "--speed takes the song's speed in whole percent, from 50 to 150 (not fast)"},
        {{"-p", wav.string(), "--pitch", "13"}, "--pitch takes whole semitones, from -12 to 12 (not 13)"},
        {{"-p", wav.string(), "--pitch", "-13"}, "--pitch takes whole semitones, from -12 to 12 (not -13)"},
        {{"-p", wav.string(), "--pitch", "1.5"}, "--pitch takes whole semitones, from -12 to 12 (not 1.5)"},
        {{"-p", wav.string(), "--speed"}, "missing value after --speed"},
        {{"-x", wav.string(), "--speed", "75"},
         "--speed changes the sound of a play run (-p); this run plays nothing"},
        {{"-x", wav.string(), "--pitch", "2"},
         "--pitch changes the sound of a play run (-p); this run plays nothing"},
        {{"-x", wav.string(), wav.string(), "--speed", "80"},
         "--speed changes the sound of a play run (-p); this run plays nothing"},
    };
    for (const auto& c : cases) {
        // The case's own arguments go last: the bare --speed must end the command line, or the
        // option after it could be taken for its value.
        std::vector<std::string> args = {"-n", "-rb"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 3) << c.said;
        EXPECT_EQ(run.err, c.said + "\n");
    }
}

TEST_F(CliMessages, AScanLoadsNeitherTheSoundNorTheStretchModule) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 0.5));
    // Calls runProgram directly because cli() has no way to pass another environment variable.
    // LD_DEBUG=files makes the dynamic loader list the libraries it loads on standard error, next
    // to the program's own messages.
    const CliRun run = programtest::runProgram(cliPath, {"-x", wav.string(), "-n", "-rb"}, file("stdout.txt"),
                                               file("stderr.txt"), {"LD_DEBUG=files"}, true);
    EXPECT_EQ(run.exitCode, 0);
    // Guards the two checks below: without a loader's list they would pass on any run. A library
    // known to be loaded has to appear in it first.
    EXPECT_NE(run.err.find("libfftw3"), std::string::npos) << "the loader's list is missing";
    EXPECT_EQ(run.err.find("libtonalyx-stretch"), std::string::npos);
    EXPECT_EQ(run.err.find("librubberband"), std::string::npos);
}
