// The beats as a user gets them from tonalyx-cli: --beats FILE (or -) in its exact text
// form, with every click of a steady 4/4 piece within 70 ms and its bars numbered; the same
// beats in both modes and in a batch (--outputs beats); --beat-sync cutting the .lab and the
// JSON segments at those beats, each span with the chord covering most of it; and the
// combinations that are refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/beat_file.h"
#include "run/scan_fixture.h"
#include "support/beat_pieces.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

// The tests write a synthetic click recording, run the built program on it and judge the run by
// its exit code, its captured output and the files it leaves. SetUp makes the recording and keeps
// its known beats, cli() does the runs, and labLines() and readBeatFile() turn reports back into
// numbers. The captures stdout.txt and stderr.txt are used again by the next cli() call, so a test
// that compares runs holds on to the returned ProgramRun.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

struct Line {
    double start = 0;
    double end = 0;
    std::string label;
};

// Parsing stops at the first line that is not two numbers and a word, and drops what follows. A
// damaged report therefore comes back shorter, which the size checks of the callers notice.
std::vector<Line> labLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    for (Line line; in >> line.start >> line.end >> line.label;)
        lines.push_back(line);
    return lines;
}

class BeatReports : public ScanFolder {
protected:
    void SetUp() override {
        ScanFolder::SetUp();
        // The piece is kept beside its file because the tests compare against its beats and
        // places, and write its signal a second time for the batch.
        piece = beattest::clickPiece(44100, 120, 4, 16);
        wav = stereoWav("clicks.wav", piece.signal, 44100);
    }

    programtest::ProgramRun cli(const std::vector<std::string>& args) const {
        // Both variables point into the test folder, so that settings stored by whoever runs the
        // tests cannot change the analysis.
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"),
                                       {"XDG_CONFIG_HOME=" + folder.string(), "HOME=" + folder.string()});
    }

    beattest::BeatPiece piece;
    fs::path wav;
};

} // namespace

TEST_F(BeatReports, BeatsFileHoldsEveryClickAndItsPlaceInTheBar) {
    const auto run = cli({"-x", wav.string(), "-n", "--beats", file("clicks.beats").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = readFile(file("clicks.beats"));
    // Seconds with exactly six decimals, a tab, a place that does not start with 0, and a newline:
    // "0.500000", tab, "1" and newline make 11 bytes.
    const std::regex form("([0-9]+\\.[0-9]{6})\t([1-9][0-9]*)\n");
    size_t at = 0;
    // The iterator jumps over text that does not match, so the end of the last match is kept in
    // at. After an 11-byte first line the next match must begin at byte 11; a later start means
    // something else stands between.
    for (std::sregex_iterator it(text.begin(), text.end(), form), end; it != end; ++it) {
        EXPECT_EQ(static_cast<size_t>(it->position()), at) << "a line of another form at byte " << at;
        at += static_cast<size_t>(it->length());
    }
    // Catches an unmatched tail. An empty file would pass here and fails at the count of found
    // clicks instead.
    EXPECT_EQ(at, text.size());
    const tonalyx::BeatTrack beats = tonalyx::readBeatFile(file("clicks.beats"));
    // After the first bar every click is found, within 70 ms, with its place in the bar.
    size_t found = 0;
    for (size_t i = 4; i < piece.beats.size(); ++i) {
        for (const tonalyx::Beat& beat : beats) {
            if (std::fabs(beat.seconds - piece.beats[i]) <= 0.07) {
                ++found;
                EXPECT_EQ(beat.beatInBar, piece.places[i]) << piece.beats[i];
            }
        }
    }
    // The count is of pairs: a click without a beat lowers it, and a click with two beats near it
    // raises it.
    EXPECT_EQ(found, piece.beats.size() - 4);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_GT(beats[i].seconds, beats[i - 1].seconds);

    // Standard output, the improved mode and a batch give the same text.
    const auto onStdout = cli({"-x", wav.string(), "-n", "--beats", "-"});
    ASSERT_EQ(onStdout.exitCode, 0) << onStdout.err;
    EXPECT_EQ(onStdout.out, text);
    const auto improved = cli({"-x", wav.string(), "-n", "--improved", "--beats", "-"});
    EXPECT_EQ(improved.out, text);
    // A batch names its files after the inputs. The second recording holds the same signal under
    // another name, so both .beats files must equal the single run's text.
    const auto batch = cli({"-x", wav.string(), stereoWav("again.wav", piece.signal, 44100).string(),
                            "--output-dir", file("out").string(), "--outputs", "beats,lab"});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(readFile(file("out/clicks.beats")), text);
    EXPECT_EQ(readFile(file("out/again.beats")), text);
    EXPECT_TRUE(fs::exists(file("out/clicks.lab")));
}

TEST_F(BeatReports, BeatSyncGivesOneChordPerBeat) {
    for (const bool improved : {false, true}) {
        SCOPED_TRACE(improved ? "improved mode" : "default mode");
        std::vector<std::string> args = {"-x", wav.string(), "-n", "--lab", file("plain.lab").string()};
        if (improved)
            args.push_back("--improved");
        ASSERT_EQ(cli(args).exitCode, 0);
        // Index 4 is the .lab path, after -x, the recording, -n and --lab. Adding --improved at
        // the end does not move it.
        args[4] = file("synced.lab").string();
        for (const char* extra : {"--beat-sync", "--beats", "--json"})
            args.push_back(extra);
        // The arguments now end in --beat-sync --beats --json. Inserting before the last one puts
        // the beats file behind --beats, and the push_back then gives --json its own.
        args.insert(args.end() - 1, file("synced.beats").string());
        args.push_back(file("synced.json").string());
        const auto run = cli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Line> plain = labLines(readFile(file("plain.lab")));
        const std::vector<Line> synced = labLines(readFile(file("synced.lab")));
        const tonalyx::BeatTrack beats = tonalyx::readBeatFile(file("synced.beats"));
        // Without a real track the checks below would mean little: no beats at all would leave one
        // span to compare.
        ASSERT_GT(beats.size(), 40u);
        // The spans: from 0 to the first beat, beat to beat, the last beat to the end.
        ASSERT_EQ(synced.size(), beats.size() + 1);
        EXPECT_EQ(synced.front().start, 0.0);
        EXPECT_EQ(synced.back().end, plain.back().end);
        for (size_t i = 0; i < beats.size(); ++i) {
            // The beat times come from another file and get a tolerance, while two neighbouring
            // spans must print the very same time. Index i + 1 exists because of the size check
            // above.
            EXPECT_NEAR(synced[i].end, beats[i].seconds, 1e-4);
            EXPECT_EQ(synced[i + 1].start, synced[i].end);
        }
        // Each span's label covers the most of it in the plain .lab.
        for (const Line& span : synced) {
            // Seconds are summed per label, since a chord may return within a span. For a span 1.0
            // to 1.5 over C until 1.2, A minor until 1.3 and C again, C gets 0.2 + 0.2 and A minor
            // 0.1.
            std::map<std::string, double> cover;
            for (const Line& chord : plain)
                cover[chord.label] +=
                    std::max(0.0, std::min(span.end, chord.end) - std::max(span.start, chord.start));
            double most = 0;
            for (const auto& [label, seconds] : cover)
                most = std::max(most, seconds);
            // Comparing seconds, not names, accepts either label in a tie. A label missing from
            // the plain .lab is inserted with 0 and fails.
            EXPECT_NEAR(cover[span.label], most, 1e-5) << span.start << " " << span.label;
        }
        // The JSON segments are the same spans.
        const std::string json = readFile(file("synced.json"));
        const std::regex segment(
            "\\{\"start\": ([0-9.]+), \"end\": ([0-9.]+), \"label\": \"([^\"]+)\", \"confidence\": ");
        std::vector<Line> segments;
        for (std::sregex_iterator it(json.begin(), json.end(), segment), end; it != end; ++it)
            segments.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
        ASSERT_EQ(segments.size(), synced.size());
        for (size_t i = 0; i < synced.size(); ++i) {
            EXPECT_EQ(segments[i].start, synced[i].start);
            EXPECT_EQ(segments[i].end, synced[i].end);
            EXPECT_EQ(segments[i].label, synced[i].label);
        }
    }
}

TEST_F(BeatReports, RefusesWhatCannotWork) {
    const std::string clicks = wav.string();
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"-x", clicks, "-n", "--beat-sync"},
         "--beat-sync makes the --lab and --json reports one chord per beat: give --lab or --json too"},
        {{"--live", "-n", "--beats", file("live.beats").string()},
         "--beats tracks the beats of a recording file: a live run (--live) has no whole recording"},
        {{"--live", "-n", "--beat-sync", "--lab", file("live.lab").string()},
         "--beat-sync cuts a recording's chords at its beats: a live run (--live) has no whole recording"},
        {{"-x", clicks, "--beats", "-"},
         "only one output can go to standard output, not the trace and --beats -"},
        {{"-x", clicks, "-n", "--beats", clicks}, "--beats " + clicks + " is the same file as the input"},
        {{"-x", clicks, "-n", "--beats"}, "missing file name after --beats"},
        {{"-x", clicks, clicks, "--output-dir", file("o").string(), "--beats", file("b").string()},
         "in a batch, the beats are written with --output-dir DIR and --outputs beats (not --beats)"},
        {{"-x", clicks, clicks, "--output-dir", file("o").string(), "--outputs", "csv", "--beat-sync"},
         "--beat-sync makes the lab and json outputs one chord per beat"},
        {{"-x", clicks, clicks, "--output-dir", file("o").string(), "--outputs", "beat"},
         "--outputs takes a list of lab, json, csv, trace, key, keylab and beats (not \"beat\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto run = cli(c.args);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }
    // Checked after the loop, so that no refused command may have left a file or the batch folder,
    // nor removed the recording that one case also named as its output.
    EXPECT_FALSE(fs::exists(file("live.beats")));
    EXPECT_FALSE(fs::exists(file("o")));
    EXPECT_TRUE(fs::is_regular_file(wav));
}

TEST_F(BeatReports, AnUnreadableRecordingLeavesNoBeatsFile) {
    const fs::path broken = file("broken.wav");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the program starts. They carry the RIFF and WAVE marks but no usable format or data chunk.
    std::ofstream(broken, std::ios::binary) << "RIFF....WAVEjunk";
    const auto run = cli({"-x", broken.string(), "-n", "--beats", file("broken.beats").string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(fs::exists(file("broken.beats")));
}
