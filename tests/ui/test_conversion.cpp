// The media check and the conversion service with the real ffmpeg: files of every
// accepted kind made from a WAV by ffmpeg itself, the result codes of the check,
// converter failures, a converter that overruns its time limits, a missing converter,
// the temporary folder's rules and Play's boxes.
#include "ui_test_support.h"

#include "audio/wave_file.h"
#include "audio/wave_writer.h"
#include "platform/converter_output.h"
#include "platform/media_converter.h"
#include "run/media_conversion.h"
#include "ui/main_dialog.h"
#include "ui/prepare_wave_file.h"

#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

// A value left at zero tells the callers that the file could not be read, because their
// comparisons with a real rate, depth or length then fail.
struct WavInfo {
    int channels = 0;
    uint32_t rate = 0;
    int bits = 0;
    double seconds = 0;
};

// Reads a WAV header with the program's own reader and takes the length from the data chunk's
// size. At 44100 Hz, 16-bit stereo a second is 176400 bytes, so a data chunk of 352800 bytes gives
// 2.0 seconds.
WavInfo readInfo(const fs::path& path) {
    WaveReadState state;
    WaveFormatRecord format;
    WavInfo info;
    // Both calls return 0 on success. The order matters: the data chunk is looked for in the state
    // that a successful open has filled.
    if (openWaveFile(path, state, format) != 0 || findDataChunk(state) != 0) {
        return info;
    }
    info.channels = format.format.channels;
    info.rate = format.format.samplesPerSec;
    info.bits = format.format.bitsPerSample;
    // A header with a byte rate of zero gives a length of 0 here and not a division by zero.
    info.seconds =
        format.format.avgBytesPerSec ? double(state.dataChunk.size) / format.format.avgBytesPerSec : 0;
    closeWaveFile(state);
    return info;
}

// Runs ffmpeg directly to make test inputs, without going through MediaConverter. Returns its exit
// code, or -1 if it could not be started or is still running after 60 seconds. The -y option lets
// it overwrite an older file without asking.
int runFfmpeg(const QStringList& arguments) {
    QProcess process;
    // ffmpeg listens for keys on standard input; with the null device it cannot wait for an answer
    // or take input meant for the test run.
    process.setStandardInputFile(QProcess::nullDevice());
    // ffmpeg writes its errors to standard error, so the channels are merged for readAll() below
    // to pick them up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments);
    if (!process.waitForFinished(60000)) {
        return -1;
    }
    if (process.exitCode() != 0) {
        // Marks the test as failed with ffmpeg's own words but lets the function go on, so the
        // caller still gets the exit code.
        ADD_FAILURE() << process.readAll().toStdString();
    }
    return process.exitCode();
}

// Gives each test a folder named after it and a converter that has already found the real ffmpeg.
// Tests that need a script in its place set its path afterwards. Converted files do not land in
// this folder but in converter.tempFolder().
class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = uitest::makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An empty path makes initConversion() look for ffmpeg itself, so it has to be set before
        // that call.
        converter.setConverterPath({});
        // Starts at a value that is not a result code for success, so the check for 0 below proves
        // that initConversion() wrote the code.
        int32_t code = -1;
        ASSERT_TRUE(converter.initConversion(code)) << conversionErrorText(code);
        ASSERT_EQ(code, 0);
    }
    // Removes sources, scripts and pid files together. Whatever a test leaves in the converter's
    // temporary folder is outside its reach.
    void TearDown() override { fs::remove_all(folder); }

    // seconds of a C major chord, 44100 Hz 16-bit stereo unless told otherwise.
    fs::path chordWav(const std::string& name, double seconds, uint16_t channels = 2, uint32_t rate = 44100,
                      uint16_t bits = 16) {
        wavtest::Signal signal = wavtest::silence(static_cast<int>(rate), seconds);
        for (double note : {60.0, 64.0, 67.0}) {
            wavtest::addTone(signal, static_cast<int>(rate), wavtest::midiFrequency(note), 0.0, seconds, 0.2);
        }
        // The largest positive sample of the given depth: 127 for 8 bits, 32767 for 16 and 8388607
        // for 24. The signal's values are scaled by it.
        const int32_t full = (1 << (bits - 1)) - 1;
        std::vector<int32_t> samples;
        // Each value of the signal is repeated once per channel, which gives interleaved frames
        // with the same sound in all channels. For stereo, 4410 values become 8820 samples.
        for (double v : signal) {
            for (int c = 0; c < channels; ++c) {
                samples.push_back(static_cast<int32_t>(v * full));
            }
        }
        const fs::path path = folder / name;
        // A name may hold a folder, as in "rate/48k.wav", so that sources with equal file names
        // can stand side by side.
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(wavtest::writeWav(path, samples, channels, rate, bits));
        return path;
    }

    // Makes a media file from a WAV. The options go between the input and the output, so they can
    // choose codecs or even add a second input, and ffmpeg takes the container from the extension
    // in the name. A failure is recorded by EXPECT_EQ, and the path is returned all the same.
    fs::path encode(const fs::path& wav, const std::string& name, const QStringList& options) {
        const fs::path out = folder / name;
        fs::create_directories(out.parent_path());
        EXPECT_EQ(runFfmpeg(QStringList{"-i", QString::fromStdString(wav.string())} + options +
                            QStringList{QString::fromStdString(out.string())}),
                  0);
        return out;
    }

    // A stand-in converter: a shell script beside the test's files.
    fs::path script(const std::string& name, const std::string& body, bool executable = true) {
        const fs::path path = folder / name;
        // The unnamed stream is closed at the end of this statement. That has to happen before the
        // script is run, as Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // Replaces the whole mode: 0700 for a script that can be run, 0600 for one that exists but
        // cannot be started.
        fs::permissions(path,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }

    fs::path folder;
    MediaConverter converter;
};

// The same file types are offered in two notations, one with pipes and semicolons and one for Qt's
// file dialogs. Both lists have to change together when a type is added.
TEST(MediaTables, FilterAndMessageTexts) {
    EXPECT_EQ(mediaFileFilter(), "Audio "
                                 "Files|*.wav;*.mp3;*.m4a;*.wma;*.flac;*.ogg;*.oga;*.opus;*.aac;*.aif;*.aiff;"
                                 "*.wv;*.ape;*.mka;|Video Files|*.wmv;*.mp4;*.mkv;*.mov;*.avi;*.webm;|");
    EXPECT_EQ(mediaFileFilterForQt(),
              "Audio Files (*.wav *.mp3 *.m4a *.wma *.flac *.ogg *.oga *.opus *.aac *.aif *.aiff *.wv *.ape "
              "*.mka);;Video Files (*.wmv *.mp4 *.mkv *.mov *.avi *.webm)");
    // The position in this table is the result code, so the order matters. Codes 2 and 6 share one
    // text, which means that a text alone does not identify a code.
    const char* texts[] = {"Successful",
                           "Unknown error",
                           "Conversion process failed",
                           "Conversion helper executable not found",
                           "Source file not found",
                           "Deletion of duplicate file failed",
                           "Conversion process failed",
                           "Error accessing temporary folder",
                           "Cannot locate ffmpeg",
                           "Invalid input file name",
                           "Unable to start conversion process",
                           "Conversion not required for this file",
                           "Conversion output missing after execution",
                           "Conversion process timed out"};
    for (int32_t code = 0; code < 14; ++code) {
        EXPECT_EQ(conversionErrorText(code), texts[code]) << code;
    }
    // Codes just outside the table, on both sides, fall back to the text of code 1.
    EXPECT_EQ(conversionErrorText(14), "Unknown error");
    EXPECT_EQ(conversionErrorText(-1), "Unknown error");
}

// The space and the quotation mark in the paths come out unchanged, because each argument reaches
// the converter as its own string and no shell splits the line. The output path is last, which the
// scripts in this file rely on to find where to write.
TEST(MediaTables, ConverterArgumentsAreAListWithoutShellQuoting) {
    EXPECT_EQ(MediaConverter::converterArguments("/m/a b\"c.mp3", "/t/a b\"c.wav"),
              (std::vector<std::string>{"-hide_banner", "-nostats", "-loglevel", "level+info", "-progress",
                                        "pipe:1", "-i", "/m/a b\"c.mp3", "-c:a", "pcm_s16le", "-ar", "44100",
                                        "-af", "aformat=channel_layouts=mono|stereo", "/t/a b\"c.wav"}));
}

TEST(ConverterOutput, ReadsProgressLengthAndTheLastErrorInPiecesOfAnySize) {
    // A time of N/A is no number and must not count. The last usable report is 2250000
    // microseconds, that is 2.25 seconds. One line ends in a carriage return and a line feed to
    // show that both line ends are understood.
    const std::string progress =
        "out_time_us=N/A\nprogress=continue\nout_time_us=1500000\nout_time=00:00:01.5\n"
        "progress=continue\r\nout_time_us=2250000\nprogress=end\n";
    // The first length is 1 x 3600 + 2 x 60 + 3.5 = 3723.5 seconds, and the later one of 9 seconds
    // must not replace it. Of the messages the last one tagged as an error wins, even though an
    // info line follows it.
    const std::string messages =
        "[mp3 @ 0x5629572d3100] [warning] Format mp3 detected only with low score\n"
        "[info] Input #0, mp3, from 'a.mp3':\n[info]   Duration: 01:02:03.50, start: 0.025057\n"
        "[info]   Duration: 00:00:09.00, start: 0\n"
        "[mp3 @ 0x5629572d3100] [error] Failed to read frame size: Could not seek to 1049.\n"
        "[error] /m/a.mp3: Invalid argument\n[info] Conversion failed!\n";
    // A pipe can deliver its text cut at arbitrary places. Single characters split every tag and
    // number, while 4096 is longer than either text and hands it over in one go.
    for (size_t piece : {1, 2, 7, 4096}) {
        ConverterOutput output;
        // Before the first usable report the position is -1, which keeps "nothing reported yet"
        // apart from a report of zero seconds.
        EXPECT_EQ(output.convertedSeconds(), -1);
        for (size_t at = 0; at < progress.size(); at += piece)
            output.addProgress(std::string_view(progress).substr(at, piece));
        for (size_t at = 0; at < messages.size(); at += piece)
            output.addMessages(std::string_view(messages).substr(at, piece));
        output.finish();
        EXPECT_DOUBLE_EQ(output.convertedSeconds(), 2.25) << piece;
        EXPECT_TRUE(output.ended());
        // The first input's length.
        EXPECT_DOUBLE_EQ(output.durationSeconds(), 3723.5) << piece;
        EXPECT_EQ(output.lastMessage(), "/m/a.mp3: Invalid argument") << piece;
    }

    // Without tags (not ffmpeg's own format) the last line counts; an unended line too.
    ConverterOutput plain;
    plain.addMessages("first\n\nsecond line\nlast words");
    // The last line has no line feed, so it is finish() that completes it.
    plain.finish();
    EXPECT_EQ(plain.lastMessage(), "last words");
    EXPECT_FALSE(plain.ended());
    // A length of 0 means that the messages named none.
    EXPECT_EQ(plain.durationSeconds(), 0);

    // A line longer than the limit is kept only up to it.
    ConverterOutput flood;
    // A line feed is missing here, so without a limit the pending line would grow with every call.
    flood.addMessages(std::string(3 * ConverterOutput::longestLine, 'x'));
    flood.addMessages("x\n");
    EXPECT_EQ(flood.lastMessage().size(), ConverterOutput::longestLine);
    // The end of the overlong line also ends the cut: the next line is read from its start, and
    // its tag is recognised again.
    flood.addMessages("[error] short\n");
    EXPECT_EQ(flood.lastMessage(), "short");
}

// For names other than WAV the extension settles the result and the contents are not looked at,
// which is why the word "anything" is enough. A WAV file is opened, and its layout decides.
TEST_F(ConversionTest, CheckMediaFileClassifiesByExtensionAndWavLayout) {
    std::ofstream(folder / "tune.mp3") << "anything";
    // A name that is nothing but an extension still counts as convertible here. It is
    // convertToWave() that turns it down, as the test of source and name failures shows.
    std::ofstream(folder / ".mp3") << "anything";
    std::ofstream(folder / "clip.MP4") << "anything";
    std::ofstream(folder / "song.doc") << "anything";
    std::ofstream(folder / "noext") << "anything";
    std::ofstream(folder / "text.wav") << "not a RIFF file";
    // A correct header with a format chunk and no data chunk: the file can be recognised as a WAV
    // but holds no sound to play.
    wavtest::writeBytes(folder / "nodata.wav", wavtest::riffFile({wavtest::fmtChunk(1, 2, 44100, 16)}));
    // A folder may carry a WAV name; it counts as missing because it is no file.
    fs::create_directories(folder / "dir.wav");
    // At 44100 Hz and 16 bits, mono and stereo can be played as they are. Another rate or depth
    // leads to conversion, while six channels in a WAV are refused. Upper case in an extension
    // makes no difference.
    const struct {
        fs::path path;
        int32_t expected;
    } cases[] = {
        {chordWav("song.WAV", 0.1), mediaPlayable},
        {chordWav("mono.wav", 0.1, 1), mediaPlayable},
        {chordWav("48k.wav", 0.1, 2, 48000), mediaNeedsConversion},
        {chordWav("8bit.wav", 0.1, 2, 44100, 8), mediaNeedsConversion},
        {chordWav("24bit.wav", 0.1, 2, 44100, 24), mediaNeedsConversion},
        {chordWav("six.wav", 0.1, 6), mediaInvalidFormat},
        {folder / "tune.mp3", mediaNeedsConversion},
        {folder / ".mp3", mediaNeedsConversion},
        {folder / "clip.MP4", mediaNeedsConversion},
        {folder / "song.doc", mediaInvalidFormat},
        {folder / "noext", mediaInvalidFormat},
        {folder / "text.wav", mediaInvalidFormat},
        {folder / "nodata.wav", mediaInvalidFormat},
        {folder / "missing.mp3", mediaMissing},
        {folder / "dir.wav", mediaMissing},
        {fs::path(), mediaMissing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkMediaFile(c.path.string()), c.expected) << c.path;
    }
}

// Takes each source through both calls in the order the program needs: checkMediaFile() must ask
// for conversion first, and must then call the result playable.
TEST_F(ConversionTest, RealMp3M4aAndMp4FilesBecomePlayableWavFiles) {
    const fs::path wav = chordWav("source.wav", 2.0);
    const fs::path mp3 = encode(wav, "mp3/first song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    const fs::path m4a = encode(wav, "m4a/sécond ünïcode.m4a", {"-c:a", "aac"});
    // The second input is a generated picture of one colour, which makes this a real video file.
    // The converter has to take the sound and leave the picture out.
    const fs::path mp4 = encode(wav, "mp4/third.mp4",
                                {"-f", "lavfi", "-i", "color=c=navy:s=64x64:d=2", "-shortest", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const fs::path mono = encode(wav, "mono/fourth.mp3", {"-ac", "1", "-c:a", "libmp3lame"});
    const fs::path surround = encode(wav, "six/fifth.m4a", {"-ac", "6", "-c:a", "aac"});
    // Mono stays mono and stereo stays stereo, while six channels come out as two. This follows
    // from the aformat filter in the converter's arguments, which allows no other layouts.
    const struct {
        fs::path source;
        int channels;
    } cases[] = {{mp3, 2}, {m4a, 2}, {mp4, 2}, {mono, 1}, {surround, 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(checkMediaFile(c.source.string()), mediaNeedsConversion) << c.source;
        std::string output;
        int32_t code = -1;
        ASSERT_TRUE(converter.convertToWave(c.source.string(), output, code))
            << c.source << ": " << conversionErrorText(code);
        EXPECT_EQ(code, 0);
        // The output keeps the source's name without its extension, so "first song.mp3" becomes
        // "first song.wav" in the temporary folder.
        EXPECT_EQ(fs::path(output), converter.tempFolder() / (c.source.stem().string() + ".wav"));
        EXPECT_EQ(checkMediaFile(output), mediaPlayable) << output;
        const WavInfo info = readInfo(output);
        EXPECT_EQ(info.channels, c.channels) << c.source;
        EXPECT_EQ(info.rate, 44100u);
        EXPECT_EQ(info.bits, 16);
        // Lossy encoders work in blocks and pad the sound, so the length may differ a little from
        // the 2 seconds of the source.
        EXPECT_NEAR(info.seconds, 2.0, 0.1) << c.source;
    }
    // An unusual WAV goes the same way.
    std::string output;
    int32_t code = -1;
    ASSERT_TRUE(converter.convertToWave(chordWav("rate/48k.wav", 1.0, 2, 48000, 24).string(), output, code));
    const WavInfo info = readInfo(output);
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.bits, 16);
    EXPECT_NEAR(info.seconds, 1.0, 0.05);
}

// Output names come from the source's stem alone, so music/a.mp3 and other/a.mp4 both lead to
// a.wav. The two lengths, 2 seconds and 1 second, tell which of them the file holds.
TEST_F(ConversionTest, ASecondSourceOfTheSameNameReplacesTheFirstOutput) {
    const fs::path first = encode(chordWav("a.wav", 2.0), "music/a.mp3", {"-c:a", "libmp3lame"});
    const fs::path second = encode(chordWav("short.wav", 1.0), "other/a.mp4", {"-c:a", "aac"});
    std::string output;
    int32_t code = -1;
    ASSERT_TRUE(converter.convertToWave(first.string(), output, code));
    EXPECT_NEAR(readInfo(output).seconds, 2.0, 0.1);
    std::string again;
    ASSERT_TRUE(converter.convertToWave(second.string(), again, code));
    // The path is the same as before; the length on the next line proves that the contents are
    // new.
    EXPECT_EQ(again, output);
    EXPECT_NEAR(readInfo(again).seconds, 1.0, 0.1);
}

TEST_F(ConversionTest, SourceAndNameFailures) {
    std::ofstream(folder / ".mp3") << "x";
    std::ofstream(folder / "broken.mp3") << "this is not an MP3 stream";
    fs::create_directories(folder / "dir.mp3");
    std::ofstream(folder / "blocked.mp3") << "x";
    // A folder with the output's name stands in the way of the file that the conversion would
    // write.
    fs::create_directories(converter.tempFolder() / "blocked.wav");
    // Each source fails at a different stage: no usable name for the output, no file to read, a
    // converter that gives up, and an older output that cannot be removed.
    const struct {
        fs::path source;
        int32_t code;
    } cases[] = {
        {folder / ".mp3", conversionTempFolderError},
        {folder / "missing.mp3", conversionSourceNotFound},
        {folder / "dir.mp3", conversionSourceNotFound},
        {folder / "broken.mp3", conversionStartFailed},
        // An empty folder where the output goes is not deleted.
        {folder / "blocked.mp3", conversionDeleteDuplicateFailed},
    };
    for (const auto& c : cases) {
        // The caller's string starts with a known text, so the check below shows that a failed
        // conversion leaves it alone.
        std::string output = "unchanged";
        int32_t code = -1;
        EXPECT_FALSE(converter.convertToWave(c.source.string(), output, code)) << c.source;
        EXPECT_EQ(code, c.code) << c.source;
        EXPECT_EQ(output, "unchanged");
    }
    EXPECT_FALSE(fs::exists(converter.tempFolder() / "broken.wav"));
    EXPECT_TRUE(fs::is_directory(converter.tempFolder() / "blocked.wav"));
    // TearDown() removes the test's own folder and not this one, so the obstacle has to be taken
    // away here.
    fs::remove(converter.tempFolder() / "blocked.wav");
}

TEST_F(ConversionTest, ConverterFailures) {
    const fs::path source = folder / "song.mp3";
    std::ofstream(source) << "x";
    // A path that is missing or names a folder gives "not found", while a file that exists but
    // cannot be executed gives "start failed". A script that ends with 0 is still a failure when
    // it has written no output.
    const struct {
        const char* name;
        fs::path converter;
        int32_t code;
    } cases[] = {
        {"missing", folder / "no-ffmpeg", conversionHelperNotFound},
        {"a folder", folder, conversionHelperNotFound},
        {"exits with 1", script("fail", "exit 1"), conversionStartFailed},
        {"killed by a signal", script("crash", "kill -SEGV $$"), conversionStartFailed},
        {"writes nothing", script("lazy", "exit 0"), conversionOutputMissing},
        {"not executable", script("plain", "exit 0", false), conversionStartFailed},
    };
    for (const auto& c : cases) {
        converter.setConverterPath(c.converter);
        std::string output;
        int32_t code = -1;
        EXPECT_FALSE(converter.convertToWave(source.string(), output, code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name << ": " << conversionErrorText(code);
    }
    // The stand-in gets the argument list as it is, with standard input from /dev/null.
    converter.setConverterPath(script("record", "for a in \"$@\"; do echo \"$a\"; done > \"" +
                                                    (folder / "args").string() + "\"\ncat > \"" +
                                                    (folder / "stdin").string() + "\"\n" +
                                                    "for last in \"$@\"; do :; done; echo data > \"$last\""));
    std::string output;
    int32_t code = -1;
    // The script writes one argument per line, copies its standard input and then writes to its
    // last argument. Without that last step the conversion would end with the code for a missing
    // output.
    ASSERT_TRUE(converter.convertToWave(source.string(), output, code)) << conversionErrorText(code);
    std::ifstream args(folder / "args");
    std::vector<std::string> seen;
    for (std::string line; std::getline(args, line);) {
        seen.push_back(line);
    }
    // The list is rebuilt from the source and the returned output path, so this also shows that
    // the converter was told to write to the very path that the caller gets.
    EXPECT_EQ(seen, MediaConverter::converterArguments(source.string(), output));
    EXPECT_EQ(fs::file_size(folder / "stdin"), 0u);
}

// Uses the limits that a new converter starts with, so this test takes about 20 seconds.
TEST_F(ConversionTest, AConverterPastItsTimeLimitIsKilled) {
    const fs::path pidFile = folder / "pid";
    // Because exec replaces the shell by sleep, the process number written first stays that of the
    // sleeping process. The word "partial" goes to the output before that, so there is a
    // half-written file to clean up.
    converter.setConverterPath(
        script("slow", "echo $$ > \"" + pidFile.string() + "\"\n" +
                           "for last in \"$@\"; do :; done; echo partial > \"$last\"\nexec sleep 60"));
    const fs::path source = folder / "slow.mp3";
    std::ofstream(source) << "x";
    std::string output;
    int32_t code = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(converter.convertToWave(source.string(), output, code));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, conversionTimedOut);
    EXPECT_EQ(conversionErrorText(code), "Conversion process timed out");
    // The lower bound allows a little inaccuracy below 20 seconds. The upper one is well under the
    // script's 60 seconds of sleep, so it cannot have ended by itself.
    EXPECT_GE(waited, 19.9);
    EXPECT_LT(waited, 30.0);
    std::ifstream pidText(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(pidText >> pid);
    // Signal 0 sends nothing and just asks whether the process exists. One that has ended but has
    // not been waited for would still be found, so ESRCH also shows that the converter collected
    // its child.
    EXPECT_EQ(::kill(pid, 0), -1) << "the converter still runs";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(fs::exists(converter.tempFolder() / "slow.wav")) << "a half-written output was left";
}

// A stand-in converter that reports its progress the way ffmpeg's -progress does: the
// source's length on its messages, then every half second how far it got.
std::string progressBody(int reports, int secondsPerReport, const std::string& after) {
    // The first loop leaves the last argument, the output path, in a variable that the closing
    // part of the script can use. The length sent to standard error is 100 seconds. Report number
    // i names the position i x secondsPerReport, so a step of 0 gives reports that stay at zero.
    return "for last in \"$@\"; do :; done\n"
           "echo '[info]   Duration: 00:01:40.00, start: 0.000000, bitrate: 128 kb/s' >&2\n"
           "i=0\n"
           "while [ $i -lt " +
           std::to_string(reports) +
           " ]; do\n"
           "  echo \"out_time_us=$((i * " +
           std::to_string(secondsPerReport) +
           " * 1000000))\"\n"
           "  echo progress=continue\n"
           "  sleep 0.5\n"
           "  i=$((i + 1))\n"
           "done\n" +
           after;
}

// True while the process runs (a zombie has ended: nobody may reap it here).
bool processRuns(pid_t pid) {
    // Linux writes the process number, the program name in parentheses and then a state letter, as
    // in "1234 (sleep) S". A missing file means that the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // A program name may itself contain parentheses or spaces, so the last closing one is
    // searched. In "1234 (sleep) S" it is at index 11 and the state letter at 13.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Returns 0 when the file is missing or holds no number. No process has an entry under that
// number, so processRuns() answers false for it.
pid_t readPid(const fs::path& file) {
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// The most memory this process has held at once, in kB.
long peakMemoryKb() {
    // The kernel keeps this figure as a high-water mark that does not sink when memory is freed.
    // The number follows the six characters of the label; stol() skips the blanks before it and
    // stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(ConversionTest, AConversionThatKeepsReportingProgressIsNotCutOff) {
    // 24 s of steady progress: longer than the 20 s a converter may go without any.
    converter.setConverterPath(
        script("long", progressBody(48, 1, "echo data > \"$last\"\necho progress=end")));
    const fs::path source = folder / "long.mp3";
    std::ofstream(source) << "x";
    std::string output;
    int32_t code = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(converter.convertToWave(source.string(), output, code)) << conversionErrorText(code);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, conversionSuccessful);
    // 48 reports with half a second after each make 24 seconds. The bound of 23 shows that the
    // script ran beyond the 20-second limit to its own end.
    EXPECT_GE(took, 23.0);
    EXPECT_EQ(fs::path(output), converter.tempFolder() / "long.wav");
}

TEST_F(ConversionTest, TheLimitCountsFromTheLastProgress) {
    // The limit is given in milliseconds; 2 seconds keep the three cases short.
    converter.setStallLimit(2000);
    const fs::path source = folder / "stall.mp3";
    std::ofstream(source) << "x";
    // In the first case the positions 0 to 5 are reported from 0 to 2.5 seconds, so the limit runs
    // out at about 4.5. In the second the position stays at 0, so the 2 seconds count from the
    // start although a report comes every half second.
    const struct {
        const char* name;
        std::string body;
        double from, to; // seconds until it is given up
    } cases[] = {
        // The last advance comes after 2.5 s.
        {"progress, then none", progressBody(6, 1, "exec sleep 60"), 4.3, 6.5},
        // Reports that do not get any further are no progress.
        {"reports without advancing", progressBody(20, 0, "exec sleep 60"), 1.9, 3.5},
        {"silent from the start", "exec sleep 60", 1.9, 3.5},
    };
    for (const auto& c : cases) {
        converter.setConverterPath(script("stall", c.body));
        std::string output;
        int32_t code = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(converter.convertToWave(source.string(), output, code)) << c.name;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(code, conversionTimedOut) << c.name;
        EXPECT_GE(took, c.from) << c.name;
        EXPECT_LT(took, c.to) << c.name;
    }
}

TEST_F(ConversionTest, AConverterThatReportsProgressWithoutEndIsStopped) {
    // Steady progress, ten source seconds a second, until the script gives up after 30 s.
    const fs::path pidFile = folder / "pid";
    // The position grows by a second every tenth of a second, so the stall limit does not apply
    // and the overall limit has to end the run. Each round also adds to the output, which leaves a
    // partial file to remove.
    const std::string endless = "echo $$ > \"" + pidFile.string() +
                                "\"\n"
                                "for last in \"$@\"; do :; done\n"
                                "i=0\n"
                                "while [ $i -lt 300 ]; do\n"
                                "  echo \"out_time_us=$((i * 1000000))\"\n"
                                "  echo progress=continue\n"
                                "  echo x >> \"$last\"\n"
                                "  sleep 0.1\n"
                                "  i=$((i + 1))\n"
                                "done\n"
                                "exit 1";
    const fs::path source = folder / "endless.mp3";
    std::ofstream(source) << "x";
    converter.setStallLimit(1000);
    // The first value is the least time in milliseconds, the second the seconds allowed per second
    // of source. Without a known length the least time is all there is: 2 + 1 = 3 seconds, as the
    // second message says.
    converter.setTimeLimit(2000, 1.0);
    const struct {
        const char* name;
        std::string duration; // the converter's messages before its progress
        double from, to;      // seconds until it is stopped
        std::string detail;
    } cases[] = {
        // The larger of 2 s and 1 x 3 s, plus the stall limit.
        {"a source of 3 s", "echo '[info]   Duration: 00:00:03.00, start: 0.000000, bitrate: 128 kb/s' >&2\n",
         3.9, 7.0,
         "the conversion of endless.mp3 took too long: more than 4 seconds for 3 seconds of source"},
        {"a source of unknown length", "", 2.9, 6.0,
         "the conversion of endless.mp3 took too long: more than 3 seconds for a source of unknown length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the second case could read the process number of the first, which has ended,
        // and its check would prove nothing.
        fs::remove(pidFile);
        converter.setConverterPath(script("endless", c.duration + endless));
        std::string output;
        int32_t code = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(converter.convertToWave(source.string(), output, code));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(code, conversionTimedOut) << conversionErrorText(code);
        EXPECT_EQ(conversionErrorText(code), "Conversion process timed out");
        // The detail carries the source's file name without its folder, the limit that applied and
        // the length that the converter had announced.
        EXPECT_EQ(converter.failureDetail(), c.detail);
        EXPECT_GE(took, c.from);
        EXPECT_LT(took, c.to);
        EXPECT_FALSE(processRuns(readPid(pidFile))) << "the converter still runs";
        EXPECT_FALSE(fs::exists(converter.tempFolder() / "endless.wav")) << "a half-written output was left";
    }
}

TEST_F(ConversionTest, TheWholeProcessGroupOfTheConverterIsEnded) {
    // A wrapper whose child goes on writing into the private folder.
    const std::string writer = "for last in \"$@\"; do :; done\n"
                               "(while :; do echo x >> \"$last\"; sleep 0.02; done) &\n"
                               "echo $! > \"" +
                               (folder / "child").string() + "\"\n";
    const fs::path source = folder / "group.mp3";
    std::ofstream(source) << "x";
    // The expected path is worked out beforehand, since a failed conversion hands none back.
    const fs::path produced = converter.tempFolder() / "group.wav";
    converter.setStallLimit(1000);
    // In the first case the wrapper ends with 0 while its child still writes: the conversion
    // counts as done, but the child has to go. In the second nothing is reported, so the stall
    // limit ends wrapper and child together.
    const struct {
        const char* name;
        std::string body;
        bool converted;
    } cases[] = {
        {"the wrapper ends", writer + "sleep 0.3\nexit 0", true},
        {"the wrapper hangs", writer + "exec sleep 60", false},
    };
    for (const auto& c : cases) {
        fs::remove(folder / "child");
        converter.setConverterPath(script("group", c.body));
        std::string output;
        int32_t code = -1;
        EXPECT_EQ(converter.convertToWave(source.string(), output, code), c.converted) << c.name;
        const pid_t child = readPid(folder / "child");
        // Without a real process number the next check would pass for a child that was never
        // started.
        ASSERT_GT(child, 0) << c.name;
        EXPECT_FALSE(processRuns(child)) << c.name << ": the converter's child still runs";
        std::error_code error;
        // The form with an error code does not throw when the file is gone, as it is after the
        // case that hangs.
        const auto size = fs::file_size(produced, error);
        // A surviving child would write about every 20 milliseconds, so this pause is long enough
        // for some fifteen writes to show up in the file.
        QTest::qWait(300);
        if (c.converted) {
            EXPECT_EQ(fs::file_size(produced), size) << c.name << ": the output is still being written";
        } else {
            EXPECT_EQ(code, conversionTimedOut) << c.name;
            EXPECT_FALSE(fs::exists(produced)) << c.name << ": the output was written again";
        }
        // The checks above do not stop the test, so a child that did survive is ended here; its
        // loop has no end of its own.
        if (processRuns(child))
            ::kill(child, SIGKILL);
    }
}

TEST_F(ConversionTest, AFloodingConverterKeepsOnlyItsLastLines) {
    // 400 MB of messages, then the one that says why.
    converter.setConverterPath(script(
        "flood", "yes 'a line of output that nobody needs to keep in memory' | head -n 7000000 >&2\n"
                 "echo '[wav @ 0x55d0c0ffee00] [error] Error writing trailer: No space left on device' >&2\n"
                 "exit 1"));
    const fs::path source = folder / "flood.mp3";
    std::ofstream(source) << "x";
    // However long reading the flood takes, it is not the time limit that ends it.
    converter.setStallLimit(600000);
    // Taken just before the conversion. As the peak can only rise, the difference afterwards is
    // what the conversion added to it.
    const long before = peakMemoryKb();
    std::string output;
    int32_t code = -1;
    EXPECT_FALSE(converter.convertToWave(source.string(), output, code));
    EXPECT_EQ(code, conversionStartFailed);
    // Both the part that names ffmpeg's component and the level tag are cut off, which leaves the
    // words for the user.
    EXPECT_EQ(converter.failureDetail(), "Error writing trailer: No space left on device");
    // Freed memory the address sanitizer holds back (its quarantine) is not held by us.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long heldBack = 256 * 1024;
#else
    // In kB like the peak itself; the other branch allows 256 MB.
    constexpr long heldBack = 0;
#endif
    // Up to 64 MB more is accepted, a fraction of what the script sends. Keeping all messages in
    // memory would go far beyond it.
    EXPECT_LT(peakMemoryKb() - before, 64 * 1024 + heldBack) << "kB more at the peak";
}

TEST_F(ConversionTest, ProgressIsShownWithACancelButtonAndTheWindowsKeepWorking) {
    // Collects the message boxes that the dialog would show, so the test can count and read them
    // and no box waits for a click.
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    dialog.show();
    // 100 s of source converted at 2 s a report, so 20 s after 5 s; a child writes along.
    dialog.mediaConverter().setConverterPath(
        script("slow",
               "echo $$ > \"" + (folder / "pid").string() + "\"\n" +
                   "for last in \"$@\"; do :; done\n(while :; do echo x >> \"$last\"; sleep 0.05; done) &\n" +
                   progressBody(200, 2, "exec sleep 60")));
    const fs::path source = folder / "long song.mp3";
    std::ofstream(source) << "x";

    // Counts how often the event loop gets its turn. The ticker fires every 50 milliseconds, so
    // about 50 ticks are due when the dialog is looked at after 2.5 seconds.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    // The progress dialog is gone once prepareWaveFile() returns, so what it showed is copied
    // while it is open and checked later.
    struct Seen {
        bool found = false, visible = false, cancelButton = false;
        Qt::WindowModality modality = Qt::NonModal;
        int value = 0, maximum = 0, ticks = 0;
        QString label;
    } seen;
    // Has to be set up before prepareWaveFile(), which returns when the conversion is over. The
    // timer fires inside that call, which works because events are still handled during it.
    QTimer::singleShot(2500, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(window);
            if (!progress || !progress->isVisible())
                continue;
            seen.found = true;
            seen.visible = true;
            seen.modality = progress->windowModality();
            // The values are read before the click on Cancel further down, since cancelling resets
            // a QProgressDialog.
            seen.value = progress->value();
            seen.maximum = progress->maximum();
            seen.label = progress->labelText();
            seen.ticks = ticks;
            for (QPushButton* button : progress->findChildren<QPushButton*>()) {
                if (button->text() == "Cancel") {
                    seen.cancelButton = true;
                    QTest::mouseClick(button, Qt::LeftButton);
                }
            }
        }
    });
    std::string path = source.string();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(prepareWaveFile(dialog, path));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(seen.found) << "no progress dialog";
    EXPECT_TRUE(seen.cancelButton);
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_TRUE(seen.label.contains("long song.mp3")) << seen.label.toStdString();
    // About 8 of the 100 seconds after 2.5 s.
    ASSERT_GT(seen.maximum, 0);
    // The bounds are shares of the maximum, so the test does not depend on the scale that the
    // dialog uses.
    EXPECT_GT(seen.value, seen.maximum * 3 / 100);
    EXPECT_LT(seen.value, seen.maximum * 20 / 100);
    // The timer went on while the converter ran: no window was frozen.
    EXPECT_GT(seen.ticks, 30);
    // Cancelled: over at once, nothing to report, nothing left behind.
    EXPECT_LT(took, 5.0);
    // A cancelled conversion makes prepareWaveFile() return false as an error does, but without a
    // box, and the caller's path keeps its value.
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(path, source.string());
    EXPECT_FALSE(processRuns(readPid(folder / "pid")));
    // The script's child writes every 50 milliseconds. If it had outlived the cancelling, it would
    // create the output again during this wait.
    QTest::qWait(200);
    EXPECT_FALSE(fs::exists(dialog.mediaConverter().tempFolder() / "long song.wav"));
    // A cursor set for the time of the conversion must be taken back on this way out too.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ConversionTest, FailureBoxesSayWhyInTheConvertersWords) {
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    std::ofstream(folder / "broken.mp3") << "this is not an MP3 stream";
    std::ofstream(folder / "full.mp3") << "x";
    // The error stands between two info lines, so it is found by its tag and not by its place.
    const fs::path full = script(
        "full", "echo '[info] Input #0, mp3' >&2\n"
                "echo '[wav @ 0x55d0c0ffee00] [error] Error writing trailer: No space left on device' >&2\n"
                "echo '[info] Conversion failed!' >&2\nexit 1");
    const struct {
        const char* name;
        fs::path converter;
        fs::path source;
        std::string first;
        std::string second; // empty: ffmpeg's own words, checked below
    } cases[] = {
        {"disk full", full, folder / "full.mp3", "Unable to start conversion process",
         "Error writing trailer: No space left on device"},
        {"no ffmpeg", folder / "no-ffmpeg", folder / "full.mp3", "Conversion helper executable not found",
         "ffmpeg was not found: install the ffmpeg package"},
        {"real ffmpeg, broken file", fs::path(), folder / "broken.mp3", "Unable to start conversion process",
         ""},
    };
    for (const auto& c : cases) {
        boxes.messages.clear();
        dialog.mediaConverter().setConverterPath(c.converter);
        int32_t code = -1;
        // The empty path stands for the real ffmpeg, which has to be searched again after the
        // cases before it set other paths.
        if (c.converter.empty())
            dialog.mediaConverter().initConversion(code);
        std::string path = c.source.string();
        EXPECT_FALSE(prepareWaveFile(dialog, path)) << c.name;
        ASSERT_EQ(boxes.messages.size(), 1u) << c.name;
        EXPECT_EQ(boxes.messages[0].title, "Conversion Failed");
        // The box has two lines: the text of the result code, then the converter's reason. The
        // count is asserted first because both lines are read by index.
        const QStringList lines = boxes.messages[0].text.split('\n');
        ASSERT_EQ(lines.size(), 2) << c.name << ": " << boxes.messages[0].text.toStdString();
        EXPECT_EQ(lines[0].toStdString(), c.first) << c.name;
        if (!c.second.empty()) {
            EXPECT_EQ(lines[1].toStdString(), c.second) << c.name;
        } else {
            // ffmpeg names the file it could not read.
            EXPECT_TRUE(lines[1].contains("broken.mp3")) << lines[1].toStdString();
            EXPECT_EQ(lines[1].toStdString(), dialog.mediaConverter().failureDetail());
        }
    }
}

TEST_F(ConversionTest, StartUpWithoutAConverterAndTheTempFolderRules) {
    // These files are placed before initConversion() runs, to see what it clears away: names
    // ending in a lower-case .wav go, while other spellings and types stay.
    fs::path stale = converter.tempFolder() / "stale.wav";
    std::ofstream(stale) << "x";
    std::ofstream(converter.tempFolder() / "upper.WAV") << "x";
    std::ofstream(converter.tempFolder() / "notes.txt") << "x";
    // Kept as a copy, because the text behind getenv() may change once the variable is set anew.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (folder / "empty").c_str(), 1);
    // Drops the path found in SetUp(), so that a new search has to go through the changed PATH.
    // The variable is put back before the results are checked.
    converter.setConverterPath({});
    int32_t code = -1;
    EXPECT_FALSE(converter.initConversion(code));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(code, conversionCannotLocateConverter);
    // The old output is cleared even though no converter was found, so the clearing does not
    // depend on the search.
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(converter.tempFolder() / "upper.WAV"));
    EXPECT_TRUE(fs::exists(converter.tempFolder() / "notes.txt"));
    // Only the owner may read, write or enter the folder: mode 0700.
    EXPECT_EQ((fs::status(converter.tempFolder()).permissions() & fs::perms::all), fs::perms::owner_all);

    // The folder is in the user's cache folder.
    EXPECT_EQ(converter.tempFolder(), fs::path(std::getenv("XDG_CACHE_HOME")) / "Tonalyx");

    // A temporary folder that is a symbolic link is refused.
    const std::string cache = std::getenv("XDG_CACHE_HOME");
    fs::create_directories(folder / "cache");
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", folder / "cache" / "Tonalyx");
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    // The converter object is the same as before, so the folder is worked out again from the
    // environment. Starting up, deleting and converting each refuse the link with the same code.
    EXPECT_FALSE(converter.initConversion(code));
    EXPECT_EQ(code, conversionTempFolderError);
    EXPECT_FALSE(converter.deleteTempWaveFiles(code));
    EXPECT_EQ(code, conversionTempFolderError);
    std::string output;
    std::ofstream(folder / "x.mp3") << "x";
    EXPECT_FALSE(converter.convertToWave((folder / "x.mp3").string(), output, code));
    EXPECT_EQ(code, conversionTempFolderError);
    // The box says what is wrong with the folder.
    EXPECT_NE(converter.failureDetail().find("is a symbolic link"), std::string::npos)
        << converter.failureDetail();
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // Shows that the refusal does not last: once the folder is a real one again, the same object
    // can be used.
    converter.setConverterPath({});
    EXPECT_TRUE(converter.initConversion(code));
}

TEST_F(ConversionTest, PlayReportsEachProblemInABox) {
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    std::ofstream(folder / "song.doc") << "x";
    std::ofstream(folder / "tune.mp3") << "x";
    const std::string six = chordWav("six.wav", 0.1, 6).string();
    // The path is passed by reference and can be replaced by prepareWaveFile(), so each call gets
    // its own copy to compare. A file that is refused leaves it as it was.
    for (const std::string& bad : {(folder / "song.doc").string(), six, (folder / "gone.wav").string()}) {
        std::string path = bad;
        EXPECT_FALSE(prepareWaveFile(dialog, path));
        EXPECT_EQ(path, bad);
    }
    ASSERT_EQ(boxes.messages.size(), 3u);
    EXPECT_EQ(boxes.messages[0].text, "Invalid Format.");
    EXPECT_EQ(boxes.messages[1].text, "Invalid Format.");
    EXPECT_EQ(boxes.messages[2].text, "File missing.");
    for (const auto& m : boxes.messages) {
        EXPECT_EQ(m.title, "Invalid File");
    }

    // No converter at start-up: both boxes, one after the other.
    boxes.messages.clear();
    // The flag adds a warning but does not stop the attempt. The conversion is still tried and
    // reports its own failure, which makes the second box.
    dialog.conversionAvailable = false;
    dialog.mediaConverter().setConverterPath(folder / "no-ffmpeg");
    std::string path = (folder / "tune.mp3").string();
    EXPECT_FALSE(prepareWaveFile(dialog, path));
    ASSERT_EQ(boxes.messages.size(), 2u);
    EXPECT_EQ(boxes.messages[0].text, "Conversion initialization failed.");
    EXPECT_EQ(boxes.messages[0].title, "Conversion Unavailable");
    EXPECT_EQ(boxes.messages[1].text,
              "Conversion helper executable not found\nffmpeg was not found: install the ffmpeg package");
    EXPECT_EQ(boxes.messages[1].title, "Conversion Failed");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // With the real converter the path becomes the converted file.
    boxes.messages.clear();
    dialog.mediaConverter().setConverterPath({});
    int32_t code = -1;
    // The flag is set from the result of the search, so the warning box does not appear for the
    // real converter.
    dialog.conversionAvailable = dialog.mediaConverter().initConversion(code);
    path = encode(chordWav("src.wav", 1.0), "enc/tune.m4a", {"-c:a", "aac"}).string();
    EXPECT_TRUE(prepareWaveFile(dialog, path));
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(fs::path(path), dialog.mediaConverter().tempFolder() / "tune.wav");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::string playable = chordWav("plays.wav", 0.1).string();
    const std::string before = playable;
    // A WAV that can be played as it is needs no conversion, so the path stays on the original
    // file.
    EXPECT_TRUE(prepareWaveFile(dialog, playable));
    EXPECT_EQ(playable, before);
}

TEST_F(ConversionTest, ABrokenPcmWaveFileUnderAnotherNameIsRefusedWithTheReadersReason) {
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    // A converter that would leave a mark, to show that it is not asked.
    dialog.mediaConverter().setConverterPath(
        script("marker", "touch '" + (folder / "ran").string() + "'\nexit 1"));
    // Both files begin like a WAV in spite of their extensions. The first has a format chunk but
    // no data. The second claims 40 bytes after its first eight but ends after 14 in all, in the
    // middle of a chunk's name.
    const struct {
        const char* name;
        wavtest::Bytes bytes;
        const char* reason;
    } cases[] = {
        {"no-data.mp3", wavtest::riffFile({wavtest::fmtChunk(1, 2, 44100, 16)}), "it has no data chunk"},
        {"cut.m4a", wavtest::Bytes({'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm'}),
         "its chunk list runs past the end of the file before a format (fmt) chunk"},
    };
    for (const auto& c : cases) {
        boxes.messages.clear();
        ASSERT_TRUE(wavtest::writeBytes(folder / c.name, c.bytes));
        std::string path = (folder / c.name).string();
        EXPECT_FALSE(prepareWaveFile(dialog, path)) << c.name;
        ASSERT_EQ(boxes.messages.size(), 1u) << c.name;
        // The box joins the general text and the reader's reason with a line feed, so the user
        // learns what is wrong with the file.
        EXPECT_EQ(boxes.messages[0].text.toStdString(), std::string("Invalid Format.\n") + c.reason);
        EXPECT_EQ(boxes.messages[0].title, "Invalid File");
    }
    // The script would have created this file, so its absence proves that the refusal came before
    // a converter was started.
    EXPECT_FALSE(fs::exists(folder / "ran"));
}

} // namespace
