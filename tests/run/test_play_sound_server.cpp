// Play runs of tonalyx-cli through a real PulseAudio server: each test plays into a
// null sink of its own and records the sink's monitor with parec, so that what went
// out can be compared sample for sample with the file. Also the stop on SIGINT, the
// pause on Enter and the chord marks typed on a terminal (a pseudo-terminal here).
// Live runs capture the sink's monitor (chosen with PULSE_SOURCE, through ALSA's pulse
// plugin under PortAudio) while the demo song plays into the sink, and must find the
// song's chord progression; also the input devices of --list-devices and a missing
// device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "support/child_process.h"
#include "support/counting_sound.h"
#include "tools/demo_song.h"

namespace {

namespace fs = std::filesystem;
namespace wavtest = tonalyx::wavtest;
using Clock = std::chrono::steady_clock;
using soundtest::Child;
using soundtest::countOf;
using soundtest::readFile;
using soundtest::runCommand;

// One analysis block. At 44100 Hz it lasts 16384 / 44100 = 0.37 s, so four queued blocks are about
// 1.5 s of sound; the waits and limits in the tests below are chosen against these two lengths.
constexpr int32_t blockFrames = 16384;
const std::string cli = TONALYX_BINARY_DIR "/cli/tonalyx-cli";

// The shell's exit status is 0 only if pactl exists and got an answer, so a missing tool and a
// missing server both count as no server.
bool serverAnswers() {
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

// Stereo 16-bit frames as read from a raw recording or a file's data chunk.
std::vector<int16_t> samplesOf(const std::string& bytes) {
    // Two bytes make one sample, so an odd byte at the end is dropped. The bytes are copied as
    // they stand, which means the host's byte order has to be that of the data (little-endian, as
    // parec is asked for).
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Where the file's frames start in the recording: the first place where a window
// from inside the file matches exactly.
std::optional<size_t> findOffset(const std::vector<int16_t>& recorded, const std::vector<int16_t>& file) {
    // Both numbers count interleaved samples, two to a frame: the window starts at frame 4000 (91
    // ms into the file) and is 256 frames long. A file shorter than 4256 frames cannot be searched
    // for.
    const size_t windowStart = 2 * 4000, window = 2 * 256;
    if (file.size() < windowStart + window)
        return std::nullopt;
    // Steps of two keep left on left: a match at an odd index would pair the channels the wrong
    // way round. The bound also covers an empty recording, for which the loop never runs.
    for (size_t at = 0; at + window <= recorded.size(); at += 2) {
        if (std::equal(file.begin() + windowStart, file.begin() + windowStart + window,
                       recorded.begin() + at)) {
            // The match lies 8000 samples into the file, so the file's start is that far back: a
            // match at 48000 gives offset 40000, which is frame 20000. A match before 8000 would
            // put the start ahead of the recording, where it cannot be compared.
            if (at < windowStart)
                return std::nullopt;
            return at - windowStart;
        }
    }
    return std::nullopt;
}

// A new stream can take a second or two to start on a loaded machine: wait until the
// play loop has traced its first blocks before pressing keys or sending signals.
bool waitForBlocks(const fs::path& trace, size_t blocks, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // A block is counted by its notes line, which closes a section of the trace, so a section
        // still being written does not count. The whole trace is read again on every turn.
        if (countOf(readFile(trace), "\nNotes:") >= blocks)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// One line of a .lab file: start and end in seconds, then the chord label.
struct Segment {
    double start = 0;
    double end = 0;
    std::string label;
};

// Reads whitespace-separated triples and stops at the first one that does not parse; an empty file
// gives an empty list.
std::vector<Segment> readLab(const fs::path& path) {
    std::vector<Segment> segments;
    std::istringstream in(readFile(path));
    Segment s;
    while (in >> s.start >> s.end >> s.label)
        segments.push_back(s);
    return segments;
}

// Gives every test a null sink and a folder of its own, both named after the process and the test,
// so that runs side by side do not hear each other. A test that compares sound calls
// startRecording() before it starts the player and stopRecording() after the player has ended;
// sinkEnv() and monitorEnv() point the child at the sink or at its monitor.
class SoundServerPlay : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fs::temp_directory_path() / ("tonalyx-sound-" + std::to_string(::getpid()) + "-" + name);
        // A process number can come round again, so a folder left by an earlier failed run may
        // have the same name; its old traces would satisfy waitForBlocks() too early.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The server started here is not stopped in TearDown(): later tests find it answering and
        // share it.
        if (!serverAnswers())
            std::system("bash " TONALYX_SOURCE_DIR "/scripts/sound-server.sh");
        // A fatal failure in SetUp() skips the test body but still runs TearDown(), which then
        // finds moduleIndex at -1 and unloads nothing.
        ASSERT_TRUE(serverAnswers()) << "no PulseAudio server (scripts/sound-server.sh starts one)";
        sink = "tonalyx_test_" + std::to_string(::getpid()) + "_" + name;
        // Without rewinds: a sink that rewinds mixes the start of a new stream into time
        // its monitor has already recorded, and the recording would miss it.
        const std::string module =
            runCommand("pactl load-module module-null-sink norewinds=1 sink_name=" + sink);
        ASSERT_FALSE(module.empty());
        // pactl prints the index of the module it loaded; stoi reads the digits and ignores the
        // line break after them. TearDown() needs this index to remove this sink and no other.
        moduleIndex = std::stoi(module);
    }
    void TearDown() override {
        // The recorder goes before the sink, because it reads from the monitor that disappears
        // with the module.
        recorder.reset();
        if (moduleIndex >= 0)
            runCommand("pactl unload-module " + std::to_string(moduleIndex));
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail the test. After a failure the folder stays, with the traces and recordings to look
        // into.
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(folder, ignored);
    }

    void startRecording() {
        // Rate, channels and sample format are those chordFile() writes, which a comparison sample
        // for sample depends on. With --raw there is no header, so samplesOf() can take the file
        // from its first byte.
        recorder.emplace(std::vector<std::string>{"/usr/bin/parec", "-d", sink + ".monitor", "--format=s16le",
                                                  "--rate=44100", "--channels=2", "--raw",
                                                  "--latency-msec=20"},
                         std::vector<std::string>{}, folder / "recorded.raw", folder / "parec.err");
        ASSERT_TRUE(recorder->started());
        // A started process is not yet a connected stream. The pause gives parec time to attach to
        // the monitor; sound played before that would be missing from the recording.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::vector<int16_t> stopRecording() {
        // The half second lets the end of the sound reach parec and also records the silence that
        // the tests check for stray samples.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // SIGINT lets parec end in its own way and write out what it holds. The file is read only
        // after the wait, when nothing is added to it any more. A recording must have been
        // started, or recorder is empty here.
        recorder->signal(SIGINT);
        recorder->wait(10);
        recorder.reset();
        return samplesOf(readFile(folder / "recorded.raw"));
    }

    std::vector<std::string> playArgs(const fs::path& wav, std::vector<std::string> extra) const {
        std::vector<std::string> args{cli, "-p", wav.string(), "-rb"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::vector<std::string> sinkEnv() const { return {"PULSE_SINK=" + sink}; }
    // A live run's input: the monitor of the test's sink.
    std::vector<std::string> monitorEnv() const { return {"PULSE_SOURCE=" + sink + ".monitor"}; }

    // Writes a 16-bit stereo file into the test's folder and hands back the very samples written,
    // as the reference for the recording. The two channels carry different chords, so swapped or
    // mixed channels do not match.
    fs::path chordFile(const std::string& name, double seconds, std::vector<int16_t>& samples) const {
        wavtest::Signal s = wavtest::chord(44100, {60, 64, 67}, seconds, 0.2);
        std::vector<int32_t> stereo =
            wavtest::toStereo(s, wavtest::chord(44100, {57, 60, 64}, seconds, 0.2), 16);
        // The values were scaled for 16 bits, so narrowing them from int32_t loses nothing.
        samples.assign(stereo.begin(), stereo.end());
        const fs::path path = folder / name;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(wavtest::writeWav(path, stereo, 2, 44100, 16));
        return path;
    }

    fs::path folder;
    std::string sink;
    // Stays at -1 until the sink is loaded; TearDown() reads that as nothing to unload.
    int moduleIndex = -1;
    std::optional<Child> recorder;
};

TEST_F(SoundServerPlay, TheSoundThatGoesOutIsTheFileSampleForSample) {
    // Seven whole blocks: the last samples of the file are also the last ones played,
    // so a cut-off end would show.
    std::vector<int16_t> file;
    const fs::path wav = chordFile("chord.wav", 7.0 * blockFrames / 44100.0, file);
    // The length went through seconds as a floating-point number. This checks that it came back as
    // exactly 7 * 16384 = 114688 frames, 229376 samples; one frame more would need an eighth
    // block.
    ASSERT_EQ(file.size(), 7u * blockFrames * 2);
    startRecording();
    Child play(playArgs(wav, {"-n"}), sinkEnv(), folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(play.started());
    EXPECT_EQ(play.wait(60), 0) << readFile(folder / "err.txt");
    const std::vector<int16_t> recorded = stopRecording();
    const std::optional<size_t> offset = findOffset(recorded, file);
    ASSERT_TRUE(offset) << "the file's samples are not in the recording (" << recorded.size() / 2
                        << " frames)";
    // Guards the indexing below: without it a recording cut short would be read past its end.
    ASSERT_GE(recorded.size(), *offset + file.size());
    // Differences are counted rather than stopped at, so a failure tells one stray sample from a
    // shifted or broken stream.
    size_t different = 0;
    for (size_t i = 0; i < file.size(); ++i)
        different += recorded[*offset + i] != file[i];
    EXPECT_EQ(different, 0u);
    // Silence before and after: no extra block, nothing played twice.
    for (size_t i = 0; i < *offset; ++i)
        ASSERT_EQ(recorded[i], 0) << i;
    for (size_t i = *offset + file.size(); i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], 0) << i;
}

// 0.25 s is 11025 frames, less than one block, so the remaining 5359 frames of the block have to
// be filled. Leftover buffer content there would show up as sound after the file's end.
TEST_F(SoundServerPlay, AShortFileIsFollowedByTheZerosOfItsPaddedBlock) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("short.wav", 0.25, file);
    startRecording();
    Child play(playArgs(wav, {"-n"}), sinkEnv(), folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(play.started());
    EXPECT_EQ(play.wait(60), 0) << readFile(folder / "err.txt");
    const std::vector<int16_t> recorded = stopRecording();
    const std::optional<size_t> offset = findOffset(recorded, file);
    ASSERT_TRUE(offset);
    ASSERT_GE(recorded.size(), *offset + file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), recorded.begin() + *offset));
    for (size_t i = *offset + file.size(); i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], 0) << i;
}

TEST_F(SoundServerPlay, SigintStopsReadingPlaysOutTheQueueAndEndsWithACompleteTrace) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("long.wav", 15.0, file);
    const fs::path trace = folder / "trace.txt";
    startRecording();
    Child play(playArgs(wav, {"-o", trace.string()}), sinkEnv(), folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(waitForBlocks(trace, 1)) << readFile(folder / "err.txt");
    // Lets about four blocks sound, so the signal arrives in the middle of steady playing and not
    // during the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto stopAt = Clock::now();
    play.signal(SIGINT);
    EXPECT_EQ(play.wait(30), 0) << readFile(folder / "err.txt");
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - stopAt).count();
    // At most the four queued blocks (1.5 s) play out after the stop.
    EXPECT_LT(stopSeconds, 2.5);
    EXPECT_EQ(readFile(folder / "err.txt"), "");
    const std::string text = readFile(trace);
    // The "Sample" line opens a section and the "Notes" line closes it, so equal counts below mean
    // that no section was cut off by the signal.
    const size_t blocks = countOf(text, "\nSample ");
    EXPECT_GE(blocks, 5u);
    // 15 * 44100 / 16384 is 40 in whole numbers, so fewer than 40 blocks shows that reading
    // stopped before the end of the file.
    EXPECT_LT(blocks, 15u * 44100 / blockFrames);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The last section is whole: its notes line came out.
    EXPECT_EQ(countOf(text, "\nNotes:"), blocks);

    // Every analysed block was heard, and nothing after them.
    const std::vector<int16_t> recorded = stopRecording();
    const std::optional<size_t> offset = findOffset(recorded, file);
    ASSERT_TRUE(offset);
    // In samples of both channels: 9 blocks give 9 * 16384 * 2 = 294912. With fewer than 40 blocks
    // this stays inside the file's 1323000 samples, so the comparison below does not run past the
    // end of file.
    const size_t heard = blocks * blockFrames * 2;
    ASSERT_GE(recorded.size(), *offset + heard);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + heard, recorded.begin() + *offset));
    for (size_t i = *offset + heard; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], 0) << "sound after the stop at frame " << i / 2;
}

TEST_F(SoundServerPlay, DeviceChecksUseTheRealDeviceList) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("short.wav", 0.2, file);
    struct Case {
        std::string option;
        std::string error;
    };
    // The error text is compared whole, including its leading line break, so the second run's
    // err.txt must hold nothing from the first.
    for (const Case& c : {Case{"-d63", "\nDetector error: non-existent device requested\n"},
                          Case{"-f3", "\nDetector error: cannot prepare requested output block format\n"}}) {
        Child play(playArgs(wav, {"-n", c.option}), sinkEnv(), folder / "out.txt", folder / "err.txt");
        EXPECT_EQ(play.wait(60), 1);
        EXPECT_EQ(readFile(folder / "err.txt"), c.error) << c.option;
    }
}

// A child whose controlling terminal is a pseudo-terminal the test types into.
class TerminalChild {
public:
    // On any failure to set up the terminal the constructor returns with child empty, so a test
    // has to check child before it uses it.
    TerminalChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const fs::path& out, const fs::path& err) {
        // O_NOCTTY keeps the terminal from becoming the test program's own controlling terminal.
        // The other side can be opened only after grantpt and unlockpt.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        // ptsname returns a static buffer, so the name is copied, and before the fork, which
        // leaves the new process less to do.
        const std::string slave = ::ptsname(master);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            // This depends on setsid() just before it: a session leader without a terminal gets
            // the first one it opens without O_NOCTTY. Only then does Ctrl+C typed into the master
            // arrive as SIGINT.
            const int tty = ::open(slave.c_str(), O_RDWR); // becomes the controlling terminal
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // _exit and not exit: the forked copy must not run the test program's exit handlers or
            // flush its buffers a second time.
            if (tty < 0 || o < 0 || e < 0)
                ::_exit(127);
            ::dup2(tty, STDIN_FILENO);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            // putenv keeps the pointer instead of copying the string. That holds here because env
            // outlives the execv call, which copies the environment.
            for (const auto& v : env)
                ::putenv(const_cast<char*>(v.c_str()));
            // execv wants a null-terminated array of non-const pointers but does not change the
            // strings. They point into args, which lives until the program is replaced.
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        child.emplace(pid);
    }
    ~TerminalChild() {
        // The child has to be gone before the master is closed, because closing it hangs up the
        // terminal and would send the child a SIGHUP.
        child.reset();
        if (master >= 0)
            ::close(master);
    }
    // Bytes written to the master arrive as keyboard input, after the terminal's own processing:
    // depending on its current mode, "\r" may become a line feed and "\x03" a signal instead of a
    // byte.
    void type(const std::string& keys) const {
        if (::write(master, keys.data(), keys.size()) < 0)
            ADD_FAILURE() << "typing failed";
    }
    // The terminal's settings as the child left them.
    termios settings() const {
        // Zeroed first, so if the settings cannot be read the flags are off and the tests' checks
        // for ICANON and ECHO fail.
        termios t{};
        ::tcgetattr(master, &t);
        return t;
    }

    int master = -1;
    std::optional<Child> child;
};

TEST_F(SoundServerPlay, KeysTypedOnTheTerminalBecomeChordMarksAtTheSoundingSample) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("marked.wav", 4.0, file);
    const fs::path trace = folder / "trace.txt";
    TerminalChild play(playArgs(wav, {"-o", trace.string(), "-c"}), sinkEnv(), folder / "out.txt",
                       folder / "err.txt");
    ASSERT_TRUE(play.child);
    // Must come before the wait: the mark of a key typed before any sound is expected at sample 1,
    // as the regular expression below demands.
    play.type("a"); // before the first block
    // The first blocks are read and queued at once; the sound starts with them.
    ASSERT_TRUE(waitForBlocks(trace, 1)) << readFile(folder / "err.txt");
    const auto soundStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Sent ahead of the "g", so that a mark made by one of these keys would stand between the two
    // expected ones and break the match.
    play.type("\r\t\x1b "); // control keys and the space make no mark
    play.type("g");
    const double typedAt =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - soundStart).count();
    EXPECT_EQ(play.child->wait(60), 0) << readFile(folder / "err.txt");
    const std::string marks = readFile(folder / "marked.cho");
    std::smatch match;
    // The whole file has to match, so there are exactly two marks, in typing order and in
    // capitals. The captured number is a sample position: 66150 would be 1.5 s.
    ASSERT_TRUE(std::regex_match(marks, match, std::regex(R"(\[1\] \(A\)\n\[(\d+)\] \(G\)\n)"))) << marks;
    // Where the music was heard when the key came, not where reading had got to (four
    // blocks, about 1.5 s, further on).
    const double markedAt = std::stod(match[1]) / 44100.0;
    // The window is lopsided on purpose. A mark taken from the reading position would lie about
    // 1.5 s late and fail the upper limit, while the lower one leaves room for the delay between
    // the first trace output and the audible sound.
    EXPECT_LT(markedAt, typedAt + 0.05);
    EXPECT_GT(markedAt, typedAt - 0.6);
    // No echo of the typed keys, and the terminal is back in its normal mode.
    EXPECT_EQ(readFile(folder / "out.txt"), "");
    const termios after = play.settings();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_iflag & ICRNL);
}

TEST_F(SoundServerPlay, SigintDuringARecordingRunKeepsTheMarksAndRestoresTheTerminal) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("interrupted.wav", 10.0, file);
    const fs::path trace = folder / "trace.txt";
    TerminalChild play(playArgs(wav, {"-o", trace.string(), "-c"}), sinkEnv(), folder / "out.txt",
                       folder / "err.txt");
    ASSERT_TRUE(play.child);
    ASSERT_TRUE(waitForBlocks(trace, 1)) << readFile(folder / "err.txt");
    play.type("e");
    // Gives the run time to take in the key before the signal; the test is about marks already
    // made.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    play.child->signal(SIGINT);
    EXPECT_EQ(play.child->wait(30), 0) << readFile(folder / "err.txt");
    EXPECT_TRUE(std::regex_match(readFile(folder / "interrupted.cho"), std::regex(R"(\[\d+\] \(E\)\n)")));
    const termios after = play.settings();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

// Two recording runs in a row in which no key made a mark: the annotation file and its
// backup are as they were, and nothing else is left beside them.
TEST_F(SoundServerPlay, RecordingRunsWithoutAMarkLeaveTheAnnotationFileAndItsBackup) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("song.wav", 0.5, file);
    const fs::path cho = folder / "song.cho";
    const fs::path backup = folder / "song.cho~";
    struct Case {
        const char* what;
        bool terminal;
        std::string keys; // typed on the terminal
    };
    const std::vector<Case> cases = {
        {"standard input from /dev/null", false, ""},
        {"a terminal, nothing typed", true, ""},
        {"a terminal, control keys and the space", true, "\t\x1b "},
    };
    // A run on a terminal that is typed the keys, or with standard input from /dev/null;
    // its exit status (-1: it did not start).
    const auto recordingRun = [&](const Case& c) {
        const std::vector<std::string> args = playArgs(wav, {"-c", "-n"});
        const fs::path out = folder / "out.txt", err = folder / "err.txt";
        if (!c.terminal) {
            Child play(args, sinkEnv(), out, err);
            return play.started() ? play.wait(60) : -1;
        }
        TerminalChild play(args, sinkEnv(), out, err);
        if (!play.child)
            return -1;
        play.type(c.keys);
        return play.child->wait(60);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(cho) << "[44100] (C)\n";
        std::ofstream(backup) << "[88200] (Am)\n";
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(recordingRun(c), 0) << readFile(folder / "err.txt");
            EXPECT_EQ(readFile(folder / "err.txt"), "");
        }
        EXPECT_EQ(readFile(cho), "[44100] (C)\n");
        EXPECT_EQ(readFile(backup), "[88200] (Am)\n");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"err.txt", "out.txt", "song.cho", "song.cho~", "song.wav"}));
    }
}

// Enter on the terminal holds a run: no block is analysed until the next Enter. A play run
// then plays on to its end; a live run listens until Ctrl+C on the terminal ends it. Either
// leaves the terminal in its normal mode.
TEST_F(SoundServerPlay, EnterPausesAndResumesAPlayOrLiveRunOnATerminal) {
    std::vector<int16_t> file;
    const fs::path wav = chordFile("paused.wav", 4.0, file);
    struct Case {
        const char* what;
        std::vector<std::string> args; // all but the trace
        std::vector<std::string> env;
        int settleMs; // after Enter, for the block in hand to be traced
        int holdMs;   // while no block may come
        size_t blocksAfterResuming;
        std::string stopKeys; // typed once they came; empty: the run ends by itself
        size_t blocksInAll;   // 0: as many as came before the stop
        int exitSeconds;
        std::string messages;
    };
    const std::vector<Case> cases = {
        {.what = "play run",
         .args = playArgs(wav, {}),
         .env = sinkEnv(),
         .settleMs = 700,
         .holdMs = 2000,
         .blocksAfterResuming = 1,
         .stopKeys = "",
         .blocksInAll = 4 * 44100 / blockFrames + 1, // the last one padded
         .exitSeconds = 60,
         .messages = "tonalyx-cli: paused (Enter resumes)\ntonalyx-cli: playing\n"},
        // Once resumed, a live run analyses a block every quarter block (93 ms).
        {.what = "live run",
         .args = {cli, "--live", "-rb"},
         .env = monitorEnv(),
         .settleMs = 300,
         .holdMs = 1000,
         .blocksAfterResuming = 5,
         .stopKeys = "\x03", // Ctrl+C on the terminal
         .blocksInAll = 0,
         .exitSeconds = 30,
         .messages = "tonalyx-cli: paused (Enter resumes)\ntonalyx-cli: listening\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path trace = folder / ("trace" + std::to_string(i) + ".txt");
        const fs::path err = folder / ("err" + std::to_string(i) + ".txt");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", trace.string()});
        TerminalChild run(args, c.env, folder / ("out" + std::to_string(i) + ".txt"), err);
        ASSERT_TRUE(run.child);
        ASSERT_TRUE(waitForBlocks(trace, 2)) << readFile(err);
        run.type("\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settleMs));
        const size_t held = countOf(readFile(trace), "\nNotes:");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
        EXPECT_EQ(countOf(readFile(trace), "\nNotes:"), held);
        run.type("\r");
        EXPECT_TRUE(waitForBlocks(trace, held + c.blocksAfterResuming, 10)) << readFile(err);
        if (!c.stopKeys.empty())
            run.type(c.stopKeys);
        EXPECT_EQ(run.child->wait(c.exitSeconds), 0) << readFile(err);
        if (c.blocksInAll > 0) {
            EXPECT_EQ(countOf(readFile(trace), "\nNotes:"), c.blocksInAll);
            EXPECT_LT(held, c.blocksInAll);
        }
        EXPECT_EQ(readFile(err), c.messages);
        const termios after = run.settings();
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_TRUE(after.c_lflag & ECHO);
    }
}

TEST_F(SoundServerPlay, FindsTheProgressionOfTheSongPlayedIntoTheSinkFromItsMonitor) {
    const fs::path song = folder / "demo.wav";
    ASSERT_TRUE(wavtest::writeBytes(song, demo::waveFile()));
    const fs::path trace = folder / "trace.txt";
    const fs::path lab = folder / "live.lab";
    Child live({cli, "--live", "-rb", "-o", trace.string(), "--lab", lab.string()}, monitorEnv(),
               folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(live.started());
    // The live run has to be listening before the song starts, or the first chord would be missed
    // or come out short.
    ASSERT_TRUE(waitForBlocks(trace, 1)) << readFile(folder / "err.txt");

    Child play({"/usr/bin/paplay", "-d", sink, song.string()}, {}, folder / "play.out", folder / "play.err");
    ASSERT_TRUE(play.started());
    ASSERT_EQ(play.wait(60), 0) << readFile(folder / "play.err");
    // paplay has ended, but the last sound still has to pass through the monitor and the analysis
    // before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    const auto stopAt = Clock::now();
    live.signal(SIGINT);
    EXPECT_EQ(live.wait(30), 0) << readFile(folder / "err.txt");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopAt).count(), 2.0);
    EXPECT_EQ(readFile(folder / "err.txt"), "");
    const std::string text = readFile(trace);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(countOf(text, "\nSample "), countOf(text, "\nNotes:"));

    // The chords that lasted (a quarter-block blip at a change is no chord of the song).
    std::vector<std::string> heard;
    std::vector<double> lengths;
    for (const Segment& s : readLab(lab)) {
        // "N" segments, such as the silence around the song, are left out along with the short
        // ones. heard and lengths grow together, so an index means the same chord in both.
        if (s.label != "N" && s.end - s.start >= 1.0) {
            heard.push_back(s.label);
            lengths.push_back(s.end - s.start);
        }
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"C:maj", "A:min", "F:maj", "G:maj", "C:maj", "A:min", "D:min",
                                               "G:maj", "C:maj"}))
        << readFile(lab);
    // Each chord but the last (which lasts until the stop) as long as it sounded.
    for (size_t i = 0; i + 1 < lengths.size(); ++i) {
        // 0.4 s is a little over four quarter blocks of 93 ms, the step in which a live run moves
        // on.
        EXPECT_NEAR(lengths[i], demo::chordLength, 0.4) << heard[i];
    }
}

TEST_F(SoundServerPlay, ListDevicesShowsTheInputDevicesInASectionOfTheirOwn) {
    Child list({cli, "--list-devices"}, {}, folder / "out.txt", folder / "err.txt");
    ASSERT_EQ(list.wait(30), 0) << readFile(folder / "err.txt");
    const std::string text = readFile(folder / "out.txt");
    // The "0: " after the heading makes sure that the section lists at least one device and starts
    // its own numbering from zero.
    const size_t section = text.find("\nInput devices (--live -dN):\n0: ");
    ASSERT_NE(section, std::string::npos) << text;
    // The output devices come first, numbered as -dN of a play run takes them.
    EXPECT_EQ(text.rfind("0: ", 0), 0u) << text;
}

TEST_F(SoundServerPlay, AMissingDeviceOrAFileEndsTheRunAtOnceWithAClearText) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // Status 1 stands for a device that is not there and 3 for options that do not go together.
    // song.wav is never created: the second run has to be refused for the combination alone.
    const std::vector<Case> cases = {
        {{cli, "--live", "-d63", "-n"},
         1,
         "\nDetector error: non-existent input device requested (-d63; tonalyx-cli --list-devices lists the "
         "input devices)\n"},
        {{cli, "--live", "-p", "song.wav"},
         3,
         "\nDetector error: a live run (-l) analyses a sound input device: it takes no wave file and no "
         "/z\n"},
    };
    for (const Case& c : cases) {
        const auto began = Clock::now();
        Child live(c.args, monitorEnv(), folder / "out.txt", folder / "err.txt");
        EXPECT_EQ(live.wait(30), c.status);
        // A live run has no end of its own. One that began listening by mistake would run into the
        // 30 s wait and also fail this limit.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - began).count(), 10.0);
        EXPECT_EQ(readFile(folder / "err.txt"), c.error);
    }
}

} // namespace

namespace {

// A PulseAudio server of the test's own, on a socket of its own, that the test may kill
// or freeze without disturbing the shared one.
class PrivateServerPlay : public ::testing::Test {
protected:
    // The tests also call this in mid-run, after TearDown(), to get a fresh server, so it must not
    // rely on a new fixture object: it clears the folder and replaces the old server.
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fs::temp_directory_path() / ("tonalyx-private-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        // A Unix socket path has to fit into 108 bytes on Linux, with its closing zero. The folder
        // carries the test's name, and with a temporary directory of /tmp the longest one here
        // already comes to about 100, so a longer test name can keep the server from listening.
        socket = (folder / "runtime" / "native").string();
        const std::vector<std::string> env = {"PULSE_RUNTIME_PATH=" + (folder / "runtime").string(),
                                              "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
                                              "HOME=" + folder.string()};
        // --daemonize=no keeps the server in the very process that server holds, so that a signal
        // hits it. -n skips the default configuration; the sink is loaded before the socket
        // module, so once the socket exists the sink does too.
        server.emplace(std::vector<std::string>{"/usr/bin/pulseaudio", "--daemonize=no",
                                                "--exit-idle-time=-1", "-n", "--disallow-exit",
                                                "--load=module-null-sink sink_name=dying",
                                                "--load=module-native-protocol-unix socket=" + socket},
                       env, folder / "server.out", folder / "server.err");
        ASSERT_TRUE(server->started());
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (!fs::exists(socket) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(socket)) << readFile(folder / "server.err");
    }
    void TearDown() override {
        if (server) {
            // A server stopped by SIGSTOP does not act on an ordinary termination signal until it
            // is continued, so this comes before the reset.
            server->signal(SIGCONT);
            server.reset();
        }
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(folder, ignored);
    }

    // 40 s are about 108 blocks, so the run cannot reach the end of the file before the server is
    // lost. Both channels are the same because these tests compare no sound.
    fs::path longFile() const {
        const wavtest::Signal s = wavtest::chord(44100, {60, 64, 67}, 40.0, 0.2);
        const fs::path path = folder / "long.wav";
        EXPECT_TRUE(wavtest::writeWav(path, wavtest::toStereo(s, s, 16), 2, 44100, 16));
        return path;
    }

    fs::path folder;
    std::string socket;
    std::optional<Child> server;
};

TEST_F(PrivateServerPlay, AServerThatDiesOrFreezesEndsTheRunWithinSecondsAndSaysSo) {
    for (int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "frozen");
        // The first pass has killed its server, so the second needs a new one. The rebuilt folder
        // also removes the first pass's trace, which would otherwise end the wait below at once.
        if (signal == SIGSTOP) {
            TearDown();
            SetUp();
        }
        const fs::path trace = folder / "trace.txt";
        Child play({cli, "-p", longFile().string(), "-rb", "-o", trace.string()},
                   {"PULSE_SERVER=unix:" + socket, "PULSE_SINK=dying"}, folder / "out.txt",
                   folder / "err.txt");
        ASSERT_TRUE(play.started());
        // The queue holds four blocks, so six traced ones show that the server is really taking
        // sound and the loss comes in the middle of playing.
        ASSERT_TRUE(waitForBlocks(trace, 6)) << readFile(folder / "err.txt");
        const size_t traced = countOf(readFile(trace), "\nNotes:");
        server->signal(signal);
        const auto died = Clock::now();
        EXPECT_EQ(play.wait(30), 1) << readFile(folder / "err.txt");
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - died).count(), 10.0);
        // Only part of the message is looked for, so the same check serves the killed and the
        // frozen server.
        EXPECT_NE(readFile(folder / "err.txt").find("the sound server stopped answering"), std::string::npos)
            << readFile(folder / "err.txt");
        // The trace holds every block analysed, each one whole.
        const std::string text = readFile(trace);
        EXPECT_GE(countOf(text, "\nNotes:"), traced);
        EXPECT_EQ(countOf(text, "\nSample "), countOf(text, "\nNotes:"));
        // Collects the killed process. The frozen one is still alive and is left to TearDown(),
        // which wakes it first.
        if (signal == SIGKILL)
            server->wait(5);
    }
}

} // namespace

namespace {

// The sound library's start asks the server about every device it probes, and the server's
// client waits 30 s for each answer: a server frozen before the run must not hold it minutes.
TEST_F(PrivateServerPlay, AServerFrozenBeforeTheRunEndsItWithinSecondsAndSaysSo) {
    server->signal(SIGSTOP);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{cli, "-p", longFile().string(), "-rb", "-n"},
         "\nDetector error: no wave input devices (for the sound output): the sound server does not "
         "answer\n"},
        {{cli, "--live", "-rb", "-n"},
         "\nDetector error: no sound input devices: the sound server does not answer\n"},
    };
    for (const Case& c : cases) {
        const auto began = Clock::now();
        Child run(c.args, {"PULSE_SERVER=unix:" + socket, "PULSE_SINK=dying", "PULSE_SOURCE=dying.monitor"},
                  folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait(60), 1) << readFile(folder / "err.txt");
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - began).count(), 20.0);
        EXPECT_EQ(readFile(folder / "err.txt"), c.error);
    }
}

TEST_F(PrivateServerPlay, AServerThatDiesOrFreezesEndsALiveRunWithinSecondsAndSaysSo) {
    for (int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "frozen");
        if (signal == SIGSTOP) {
            TearDown();
            SetUp();
        }
        const fs::path trace = folder / "trace.txt";
        Child live({cli, "--live", "-rb", "-o", trace.string()},
                   {"PULSE_SERVER=unix:" + socket, "PULSE_SOURCE=dying.monitor"}, folder / "out.txt",
                   folder / "err.txt");
        ASSERT_TRUE(live.started());
        // A live run has no play queue ahead of it: three traced blocks mean that sound from the
        // monitor has already been analysed when the server goes.
        ASSERT_TRUE(waitForBlocks(trace, 3)) << readFile(folder / "err.txt");
        server->signal(signal);
        const auto died = Clock::now();
        EXPECT_EQ(live.wait(30), 1) << readFile(folder / "err.txt");
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - died).count(), 10.0);
        const std::string error = readFile(folder / "err.txt");
        // Just the beginning is fixed; what follows it may differ between a lost connection and a
        // silent one.
        EXPECT_NE(error.find("\nDetector error: live input failed: "), std::string::npos) << error;
        const std::string text = readFile(trace);
        EXPECT_EQ(countOf(text, "\nSample "), countOf(text, "\nNotes:"));
        if (signal == SIGKILL)
            server->wait(5);
    }
}

} // namespace
