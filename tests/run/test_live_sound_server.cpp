// Live runs of tonalyx-cli through a real PulseAudio server: the demo song is played
// into a null sink of the test's own, and the live run captures the sink's monitor
// (chosen with PULSE_SOURCE, through ALSA's pulse plugin under PortAudio) and must
// find the song's chord progression. Also the input devices of --list-devices, a
// missing device, and the stop on SIGINT.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/wav_writer.h"
#include "tools/demo_song.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using soundtest::Child;

const std::string cli = TONALYX_BINARY_DIR "/cli/tonalyx-cli";

// Gives the standard output alone. The exit status is dropped, so a command that fails shows
// itself to the caller at most by an empty or odd text. Lines longer than the buffer arrive in
// pieces and are joined again.
std::string runCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// A file that does not exist yet reads as an empty text, which lets waitForBlocks poll a trace
// before the program has created it.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

struct Segment {
    double start = 0;
    double end = 0;
    std::string label;
};

// Reads start, end and label separated by white space, and stops at the first entry that does not
// parse; what follows it is not returned.
std::vector<Segment> readLab(const fs::path& path) {
    std::vector<Segment> segments;
    std::istringstream in(readFile(path));
    Segment s;
    while (in >> s.start >> s.end >> s.label)
        segments.push_back(s);
    return segments;
}

class LiveSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders, and likewise out of each other's sinks below.
        folder = fs::temp_directory_path() / ("tonalyx-live-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The script runs only when no server answers, so a server that is already up is used as
        // it is. The second query decides whether the test can go on.
        if (std::system("pactl info >/dev/null 2>&1") != 0)
            std::system("bash " TONALYX_SOURCE_DIR "/scripts/sound-server.sh");
        ASSERT_EQ(std::system("pactl info >/dev/null 2>&1"), 0)
            << "no PulseAudio server (scripts/sound-server.sh starts one)";
        sink = "tonalyx_live_" + std::to_string(::getpid()) + "_" + name;
        // pactl prints the index of the module it loaded, which is needed to unload it. On failure
        // its standard output is empty, and the check below stops before std::stoi would throw on
        // that.
        const std::string module =
            runCommand("pactl load-module module-null-sink norewinds=1 sink_name=" + sink);
        ASSERT_FALSE(module.empty());
        moduleIndex = std::stoi(module);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp; an index still at -1 means there is no sink to
        // unload.
        if (moduleIndex >= 0)
            runCommand("pactl unload-module " + std::to_string(moduleIndex));
        std::error_code ignored;
        // A failed test keeps its folder, so that the trace and the output files can be looked at.
        if (!HasFailure())
            fs::remove_all(folder, ignored);
    }

    // The live run's input: the monitor of the test's sink.
    std::vector<std::string> sourceEnv() const { return {"PULSE_SOURCE=" + sink + ".monitor"}; }

    // Counts the blocks in the trace while the program is still writing it, and gives false when
    // the time runs out. The leading newline makes the match start at the beginning of a line.
    bool waitForBlocks(const fs::path& trace, size_t blocks, int seconds = 30) const {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < until) {
            if (countOf(readFile(trace), "\nNotes:") >= blocks)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    fs::path folder;
    std::string sink;
    int moduleIndex = -1;
};

TEST_F(LiveSoundServer, FindsTheProgressionOfTheSongPlayedIntoTheSinkFromItsMonitor) {
    const fs::path song = folder / "demo.wav";
    ASSERT_TRUE(wavtest::writeBytes(song, demo::waveFile()));
    const fs::path trace = folder / "trace.txt";
    const fs::path lab = folder / "live.lab";
    Child live({cli, "--live", "-rb", "-o", trace.string(), "--lab", lab.string()}, sourceEnv(),
               folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(live.started());
    // The capture has to be working before the song starts, or the first chord would be cut short.
    // The sink's monitor delivers silence until then, which already gives blocks.
    ASSERT_TRUE(waitForBlocks(trace, 1)) << readFile(folder / "err.txt");

    Child play({"/usr/bin/paplay", "-d", sink, song.string()}, {}, folder / "play.out", folder / "play.err");
    ASSERT_TRUE(play.started());
    ASSERT_EQ(play.wait(60), 0) << readFile(folder / "play.err");
    // Gives the end of the song time to pass through the server and the analysis before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    const auto stopAt = Clock::now();
    live.signal(SIGINT);
    EXPECT_EQ(live.wait(30), 0) << readFile(folder / "err.txt");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopAt).count(), 2.0);
    EXPECT_EQ(readFile(folder / "err.txt"), "");
    const std::string text = readFile(trace);
    ASSERT_FALSE(text.empty());
    // The signal must not cut the trace in the middle of a line, nor, by the counts below, in the
    // middle of a block.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(countOf(text, "\nSample "), countOf(text, "\nNotes:"));

    // The chords that lasted (a quarter-block blip at a change is no chord of the song).
    std::vector<std::string> heard;
    std::vector<double> lengths;
    for (const Segment& s : readLab(lab)) {
        // N stands for no chord, as in the silence before the song. Dropped blips do not join
        // their neighbours: a C:maj broken by a short G:maj into two long parts would be listed
        // twice and fail the comparison.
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
        EXPECT_NEAR(lengths[i], demo::chordLength, 0.4) << heard[i];
    }
}

TEST_F(LiveSoundServer, ListDevicesShowsTheInputDevicesInASectionOfTheirOwn) {
    Child list({cli, "--list-devices"}, {}, folder / "out.txt", folder / "err.txt");
    ASSERT_EQ(list.wait(30), 0) << readFile(folder / "err.txt");
    const std::string text = readFile(folder / "out.txt");
    // The search text runs on to the number of the first entry, so a heading with no device under
    // it fails.
    const size_t section = text.find("\nInput devices (--live -dN):\n0: ");
    ASSERT_NE(section, std::string::npos) << text;
    // The output devices come first, numbered as -dN of a play run takes them.
    EXPECT_EQ(text.rfind("0: ", 0), 0u) << text;
}

TEST_F(LiveSoundServer, AMissingDeviceOrAFileEndsTheRunAtOnceWithAClearText) {
    struct Case {
        std::vector<std::string> args;
        // 1 is a run that failed, here on its device; 3 is a command line refused before any run.
        int status;
        std::string error;
    };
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
        Child live(c.args, sourceEnv(), folder / "out.txt", folder / "err.txt");
        EXPECT_EQ(live.wait(30), c.status);
        // Tighter than the 30 seconds allowed for the wait, so a run that lingers before it gives
        // up is caught as well.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - began).count(), 10.0);
        EXPECT_EQ(readFile(folder / "err.txt"), c.error);
    }
}

} // namespace
