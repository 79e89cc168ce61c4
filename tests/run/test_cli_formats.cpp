// tonalyx-cli's long options and reports as a user starts them: help and version on
// standard output, "-o -", the .lab chord file, the JSON and CSV block reports (to files
// and to standard output, one output there at most), and the device list.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chord_map.h"
#include "run/harte_label.h"
#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

using CliRun = programtest::ProgramRun;

// The tests start the built programs on short synthesised chords and hold the reports against the
// trace: its sections, chord changes and parameter lines are what the .lab, JSON and CSV must
// agree with. linesOf() and fieldsOf() take the text apart, JsonCheck judges JSON syntax, and
// harteOfTraceName() turns a chord name of the trace into the label the reports use. The
// HarteLabel tests call the label function directly and start no program.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";
const fs::path desktopPath = fs::path(TONALYX_BINARY_DIR) / "ui" / "tonalyx";

// Starts a program without a shell, standard input from /dev/null.
CliRun runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
    // The environment is left as it is, so the runs here that analyse a recording pass -rb,
    // reported as parameter source "built-in". That keeps stored settings out of the results.
    return programtest::runProgram(program, args, folder / "stdout.txt", folder / "stderr.txt");
}

// A final newline adds no empty last line, so "a\nb\n" gives two lines. Empty lines in between are
// kept, and the device list test relies on that.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A plain split at commas that knows nothing of quotes; it suits rows whose fields hold no comma.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    // getline gives nothing after a final comma, so the empty last field is added here: "a,b," has
    // three fields. Without it a row with an empty last column would miss the expected count of
    // 30.
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

// A strict reader of JSON text that only says whether the text is one valid value.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s(text) {}
    // Text after the value makes the check fail: for "{} x" the reader stops at 3 of 4 characters.
    // The position is not reset, so one object serves one call.
    bool valid() {
        skip();
        if (!value())
            return false;
        skip();
        return at == s.size();
    }

private:
    void skip() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
            ++at;
    }
    bool literal(const char* word) {
        const std::string w = word;
        if (s.compare(at, w.size(), w) != 0)
            return false;
        at += w.size();
        return true;
    }
    // Expects the opening quote at the current position and, on success, leaves the position just
    // past the closing one.
    bool string() {
        if (at >= s.size() || s[at] != '"')
            return false;
        for (++at; at < s.size(); ++at) {
            const auto c = static_cast<unsigned char>(s[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            // JSON allows control characters in a string only as escapes, so a raw newline or tab
            // is an error.
            if (c < 0x20)
                return false;
            // The character after the backslash is consumed here; otherwise an escaped quote would
            // be taken for the end of the string.
            if (c == '\\') {
                ++at;
                if (at >= s.size() || std::string("\"\\/bfnrtu").find(s[at]) == std::string::npos)
                    return false;
                if (s[at] == 'u') {
                    // The position is on the u and moves before each test. It ends on the fourth
                    // digit, and the outer loop then steps past it.
                    for (int i = 0; i < 4; ++i)
                        if (++at >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[at])))
                            return false;
                }
            }
        }
        return false;
    }
    bool number() {
        const size_t start = at;
        if (at < s.size() && s[at] == '-')
            ++at;
        // Requiring a digit after the optional minus refuses "inf", "-inf", ".5" and "+1", which
        // sscanf alone would take as numbers.
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at])))
            return false;
        while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) ||
                                 std::string(".eE+-").find(s[at]) != std::string::npos))
            ++at;
        double parsed = 0;
        return std::sscanf(s.substr(start, at - start).c_str(), "%lf", &parsed) == 1;
    }
    // The first character decides the kind of value. Objects and arrays call back into this method
    // for their contents, so nesting needs no stack besides the calls themselves.
    bool value() {
        skip();
        if (at >= s.size())
            return false;
        switch (s[at]) {
        case '{': {
            ++at;
            skip();
            // An empty object is settled before the loop, because the loop insists on a member.
            if (at < s.size() && s[at] == '}')
                return ++at, true;
            while (true) {
                skip();
                if (!string())
                    return false;
                skip();
                // The order matters: the colon is consumed by at++ before value() reads what
                // follows it.
                if (at >= s.size() || s[at++] != ':' || !value())
                    return false;
                skip();
                // After a comma the loop asks for another member, so {"a": 1,} fails when string()
                // meets the closing brace.
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == '}';
            }
        }
        case '[': {
            ++at;
            skip();
            if (at < s.size() && s[at] == ']')
                return ++at, true;
            while (true) {
                // In "[1,]" the bracket after the comma reaches number() through value() and is
                // refused, just as a trailing comma in an object is.
                if (!value())
                    return false;
                skip();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == ']';
            }
        }
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }
    // A reference, not a copy: the text must outlive the checker, so a temporary string must not
    // be kept in a named JsonCheck.
    const std::string& s;
    // The position shared by all the readers. A reader that succeeds leaves it just past what it
    // read; after a failure it has no meaning, since the whole check fails.
    size_t at = 0;
};

// The Harte label of a chord as the trace names it ("C", "Am").
std::string harteOfTraceName(const std::string& name) {
    // Going through the parsed chord drops the spelling of the name: "Bb7" comes out as "A#:7".
    return harteLabel(tonalyx::processChordMap().parseChord(name));
}

// Samples of the trace's CHORD CHANGE lines, in order.
std::vector<long> chordChangeSamples(const std::string& trace) {
    std::vector<long> samples;
    size_t at = 0;
    while ((at = trace.find("CHORD CHANGE", at)) != std::string::npos) {
        const size_t open = trace.find("at sample [", at);
        // "at sample [" is 11 characters long, so the number starts there, and stol stops at the
        // first character that is no digit.
        samples.push_back(std::stol(trace.substr(open + 11)));
        // Moving on to the bracket text keeps the next search from finding the same heading again.
        at = open;
    }
    return samples;
}

class CliFormats : public ScanFolder {
protected:
    CliRun cli(const std::vector<std::string>& args) { return runProgram(cliPath, args, folder); }

    // Two seconds of C major, then two of A minor and a bit: the last block is partial.
    fs::path twoChords() {
        // At 16384 frames a block, two seconds (88200 frames) end inside the sixth block, and 4.3
        // seconds fill eleven blocks and part of a twelfth. Neither the chord change nor the end
        // of the audio falls on a block boundary.
        wavtest::Signal s = steadyChord(44100, cMajor, 2.0);
        wavtest::append(s, steadyChord(44100, aMinor, 2.3));
        return stereoWav("two chords.wav", s);
    }

    void SetUp() override {
        ScanFolder::SetUp();
        // A skip in SetUp keeps the test body from running, so a build without the program reports
        // skipped tests, not failures. The HarteLabel tests do not use this fixture and run
        // regardless.
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    }
};

} // namespace

TEST_F(CliFormats, HelpGoesToStandardOutputAndEndsWell) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-?"}, {"-x", "x.wav", "--help"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 0) << args.front();
        EXPECT_EQ(r.err, "") << args.front();
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The same test is used throughout these tests.
        EXPECT_EQ(r.out.rfind("usage: tonalyx-cli -x FILE", 0), 0u) << args.front();
        EXPECT_NE(r.out.find("--json FILE"), std::string::npos) << args.front();
        EXPECT_NE(r.out.find("--list-devices"), std::string::npos) << args.front();
    }
}

// This usage is the short one: it begins like the help but does not mention --json, and the exit
// code 3 marks a command that cannot be run.
TEST_F(CliFormats, WithoutArgumentsTheUsageStaysOnStandardError) {
    const CliRun r = cli({});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: tonalyx-cli -x FILE", 0), 0u);
    EXPECT_EQ(r.err.find("--json"), std::string::npos);
}

TEST_F(CliFormats, HelpOptionsAmongOthersChangeNothing) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    const CliRun plain = cli({"-x", wav.string(), "-rb"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Alone, these two print the help; beside a recording they are ignored, and the trace must be
    // identical to that of the run without them.
    for (const char* help : {"-h", "-?"}) {
        const CliRun r = cli({"-x", wav.string(), "-rb", help});
        EXPECT_EQ(r.exitCode, 0) << help << r.err;
        EXPECT_EQ(r.out, plain.out) << help;
    }
}

TEST_F(CliFormats, VersionNamesTheProgramAndFftw) {
    const CliRun r = cli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "tonalyx-cli 1.0.0");
    // Only the start is compared, as the rest depends on the installed library.
    EXPECT_EQ(lines[1].rfind("fftw-3", 0), 0u) << lines[1];
}

TEST_F(CliFormats, DesktopVersionOpensNoWindow) {
    if (!fs::exists(desktopPath))
        GTEST_SKIP() << "tonalyx is not built at " << desktopPath;
    const CliRun r = runProgram(desktopPath, {"--version"}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "tonalyx 1.0.0\n");
}

TEST_F(CliFormats, DashAsTraceFileIsStandardOutput) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.5));
    const CliRun plain = cli({"-x", wav.string(), "-rb"});
    const CliRun dash = cli({"-x", wav.string(), "-rb", "-o", "-"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(dash.out, plain.out);
    // A program that took the dash for a file name would leave a file called "-" in the working
    // directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
    // 1.5 seconds are 66150 frames: four blocks of 16384 make 65536, and the last 614 frames need
    // a fifth section.
    EXPECT_EQ(sectionsOf(dash.out).size(), 5u);
}

TEST_F(CliFormats, LabFollowsTheChordChangesOfTheTrace) {
    const fs::path wav = twoChords();
    const fs::path lab = file("song.lab");
    const CliRun r = cli({"-x", wav.string(), "-rb", "--lab", lab.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(readFile(lab));
    const std::vector<long> changes = chordChangeSamples(r.out);
    const std::vector<Section> sections = sectionsOf(r.out);
    ASSERT_GE(changes.size(), 2u);
    // One .lab line per chord change, which also lets the loop use one index for both lists.
    ASSERT_EQ(lines.size(), changes.size()) << readFile(lab);
    double previousEnd = 0.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        double start = -1, end = -1;
        char label[64] = {};
        // At most 63 characters are read into the 64 of the buffer, leaving room for the
        // terminating zero.
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %63s", &start, &end, label), 3) << lines[i];
        EXPECT_NEAR(start, changes[i] / 44100.0, 1e-6) << lines[i];
        // A line starts where the one before ended, and the first at 0, so the file covers the
        // audio without gaps or overlaps.
        EXPECT_NEAR(start, previousEnd, 1e-6) << lines[i];
        EXPECT_LT(start, end) << lines[i];
        // Whole division gives the section in which the change happened: with blocks of 16384
        // frames, sample 98304 lies in section 6.
        const long block = changes[i] / blockFrames;
        EXPECT_EQ(label, harteOfTraceName(detectedChordOf(sections[static_cast<size_t>(block)]))) << lines[i];
        previousEnd = end;
    }
    EXPECT_EQ(lines.front().rfind("0.000000 ", 0), 0u);
    EXPECT_NE(lines.front().find("C:maj"), std::string::npos);
    EXPECT_NE(lines.back().find("A:min"), std::string::npos);
    // The last stretch ends with the audio, not with the last block.
    char expectedEnd[32];
    // 4.3 seconds give " 4.300000 ", while the end of the twelfth block would be 4.458231. The
    // spaces on both sides make the match cover the whole field.
    std::snprintf(expectedEnd, sizeof expectedEnd, " %.6f ", static_cast<int>(4.3 * 44100) / 44100.0);
    EXPECT_NE(lines.back().find(expectedEnd), std::string::npos) << lines.back();
}

TEST_F(CliFormats, LabOnStandardOutputWithoutTrace) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, aMinor, 1.0));
    const CliRun r = cli({"-x", wav.string(), "-rb", "-n", "--lab", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole recording is one line. It ends with the audio at 1 second, although its third
    // block would reach to 1.114558.
    EXPECT_EQ(r.out, "0.000000 1.000000 A:min\n");
}

TEST(HarteLabel, EveryChordTypeHasItsLabel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C", "C:maj"},     {"Cm", "C:min"},         {"CM7", "C:maj7"},       {"C7", "C:7"},
        {"Cm7", "C:min7"},  {"C6", "C:maj6"},        {"C7#5", "C:(3,#5,b7)"}, {"C+", "C:aug"},
        {"Cdim", "C:dim7"}, {"C9", "C:9"},           {"Cm6", "C:min6"},       {"CM9", "C:maj9"},
        {"Cm9", "C:min9"},  {"C7b5", "C:(3,b5,b7)"}, {"Cm7b5", "C:hdim7"},    {"F#m", "F#:min"},
        {"Bb7", "A#:7"},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(harteOfTraceName(name), label) << name;
    // Fifteen of the rows above have the root C and different types, and the other two vary the
    // root. A type added to the map fails this count until a row is written for it.
    EXPECT_EQ(tonalyx::processChordMap().size(), 15u);
    // A chord value left at its defaults stands for no chord.
    EXPECT_EQ(harteLabel(tonalyx::ChordValue{}), "N");
}

TEST(HarteLabel, AnInversionWritesItsBassAsADegree) {
    struct Case {
        tonalyx::ChordValue chord;
        const char* label;
    };
    // The rows give root, mask and bass, the bass in semitones above the root: G (7) with bass 10
    // is "/b7", and a bass of 0 writes no degree. A root of -1 gives "N" whatever the bass says.
    for (const Case& c : {
             Case{{0, 145, 4}, "C:maj/3"},
             Case{{0, 145, 7}, "C:maj/5"},
             Case{{7, 1169, 10}, "G:7/b7"},
             Case{{9, 137, 3}, "A:min/b3"},
             Case{{2, 2193, 11}, "D:maj7/7"},
             Case{{4, 273, 8}, "E:aug/#5"},   // the augmented fifth, not a minor sixth
             Case{{11, 585, 6}, "B:dim7/b5"}, // the type's Harte shorthand, the bass as it sounds
             Case{{5, 529, 9}, "F:maj6/6"},
             Case{{0, 145, 0}, "C:maj"},
             Case{{-1, 0, 4}, "N"},
         })
        EXPECT_EQ(harteLabel(c.chord), c.label) << c.chord.root << " " << c.chord.mask << " " << c.chord.bass;
}

TEST_F(CliFormats, JsonHoldsProvenanceAndEveryBlock) {
    // The quote and the backslash in the name must both be escaped in the report; unescaped, they
    // would break the JSON or change the name.
    const fs::path wav = stereoWav("odd \"name\\.wav", steadyChord(44100, cMajor, 2.0));
    const fs::path json = file("song.json");
    const CliRun r = cli({"-x", wav.string(), "-rb", "--json", json.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readFile(json);
    EXPECT_TRUE(JsonCheck(text).valid()) << text;
    EXPECT_NE(text.find("\"version\": \"1.0.0\""), std::string::npos);
    EXPECT_NE(text.find("odd \\\"name\\\\.wav\""), std::string::npos);
    EXPECT_NE(text.find("\"sampleRate\": 44100"), std::string::npos);
    EXPECT_NE(text.find("\"blockLength\": 16384"), std::string::npos);
    EXPECT_NE(text.find("\"parameterSource\": \"built-in\""), std::string::npos);
    // Every parameter of the trace's dump, and one record per trace section.
    size_t parameters = 0;
    for (const std::string& line : linesOf(r.out)) {
        if (line.rfind("Parameter ", 0) == 0 && line.find(" = ") != std::string::npos) {
            ++parameters;
            // "Parameter " is 10 characters long, so the name runs from there to the " = ".
            const std::string name = line.substr(10, line.find(" = ") - 10);
            EXPECT_NE(text.find("\"" + name + "\": "), std::string::npos) << name;
        }
    }
    // Guards the loop above: if the trace's lines changed their form, it would compare nothing and
    // still pass.
    EXPECT_GT(parameters, 10u);
    const std::vector<Section> sections = sectionsOf(r.out);
    for (const Section& s : sections) {
        const std::string record =
            "{\"block\": " + std::to_string(s.block) + ", \"sample\": " + std::to_string(s.sample);
        EXPECT_NE(text.find(record), std::string::npos) << record;
    }
    // Blocks count from 0, so the number of sections is the first block number that must be
    // absent. Two seconds make six sections, 0 to 5, and no record may start with block 6.
    EXPECT_EQ(text.find("{\"block\": " + std::to_string(sections.size())), std::string::npos);
    EXPECT_NE(text.find("\"label\": \"C:maj\", \"name\": \"C\""), std::string::npos);
    EXPECT_NE(text.find("\"key\": \"C\""), std::string::npos);
    EXPECT_NE(text.find("{\"note\": \"C4\", \"weight\": "), std::string::npos);
}

TEST_F(CliFormats, CsvHoldsProvenanceHeaderAndOneLinePerBlock) {
    const fs::path wav = twoChords();
    // The trace comes from a run of its own, because the CSV takes standard output in the next
    // one.
    const CliRun traced = cli({"-x", wav.string(), "-rb"});
    const CliRun r = cli({"-x", wav.string(), "-rb", "-n", "--csv", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    size_t comments = 0;
    while (comments < lines.size() && lines[comments].rfind("# ", 0) == 0)
        ++comments;
    // Also makes the seven fixed lines below safe to index.
    ASSERT_GT(comments, 6u);
    EXPECT_EQ(lines[0], "# schema version: 1");
    EXPECT_EQ(lines[1], "# program: tonalyx-cli 1.0.0");
    EXPECT_EQ(lines[2], "# input: " + wav.string());
    EXPECT_EQ(lines[3], "# sample rate: 44100");
    EXPECT_EQ(lines[4], "# block length: 16384");
    EXPECT_EQ(lines[5], "# mode: default");
    EXPECT_EQ(lines[6], "# parameter source: built-in");
    size_t parameters = 0;
    for (const std::string& line : linesOf(traced.out))
        parameters += line.rfind("Parameter ", 0) == 0 && line.find(" = ") != std::string::npos;
    // Seven fixed comment lines come first; the rest must be one for each parameter line of the
    // trace.
    EXPECT_EQ(comments - 7, parameters);
    ASSERT_LT(comments, lines.size());
    const std::vector<std::string> header = fieldsOf(lines[comments]);
    ASSERT_EQ(header.size(), 30u);
    EXPECT_EQ(header[0], "block");
    EXPECT_EQ(header[6], "chord1");
    const std::vector<Section> sections = sectionsOf(traced.out);
    // What remains after the comments and the one header line is a row per section, so the loop
    // can use the same index for both.
    ASSERT_EQ(lines.size() - comments - 1, sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[comments + 1 + i]);
        ASSERT_EQ(fields.size(), 30u) << lines[comments + 1 + i];
        EXPECT_EQ(fields[0], std::to_string(sections[i].block));
        EXPECT_EQ(fields[1], std::to_string(sections[i].sample));
        EXPECT_EQ(fields[3], keyOf(sections[i]));
        EXPECT_EQ(fields[6], harteOfTraceName(detectedChordOf(sections[i])));
    }
}

TEST_F(CliFormats, StandardOutputTakesOneOutputAtMost) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    struct Case {
        std::vector<std::string> extra;
        std::string error; // "" when the run goes ahead
    };
    // The trace counts as an output to standard output unless -n or -o FILE takes it away, which
    // is why --json - alone is refused. --csv=- is the same as --csv - and is named in that form
    // in the message.
    const std::vector<Case> cases = {
        {{"--json", "-"},
         "only one output can go to standard output, not the trace and --json - (give -n or -o FILE for the "
         "trace)\n"},
        {{"-o", "-", "--lab", "-"},
         "only one output can go to standard output, not the trace and --lab - (give -n or -o FILE for the "
         "trace)\n"},
        {{"-n", "--json", "-", "--csv=-"},
         "only one output can go to standard output, not --json - and --csv -\n"},
        {{"-n", "--lab", "-", "--json", "-", "--csv", "-"},
         "only one output can go to standard output, not --lab -, --json - and --csv -\n"},
        {{"-o", file("trace.txt").string(), "--json", "-"}, ""},
        {{"-n", "--csv", "-", "--json", file("a.json").string()}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-x", wav.string(), "-rb"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun r = cli(args);
        if (c.error.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_FALSE(r.out.empty());
        } else {
            EXPECT_EQ(r.exitCode, 3);
            // The whole text is compared, so a refused run prints this one message and no trace.
            EXPECT_EQ(r.err, c.error);
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(CliFormats, ReportFileThatCannotBeCreatedIsRefused) {
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    const std::string path = file("missing/dir/out.json").string();
    const CliRun r = cli({"-x", wav.string(), "-rb", "--json", path});
    // A file that cannot be opened gives exit code 1, unlike the 3 of a command line that is wrong
    // in itself, as with the missing name below.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "unable to open --json file (" + path + ": No such file or directory)\n");
    // The trace would go to standard output here, so the empty output shows that the report file
    // is opened before any of the trace is written.
    EXPECT_EQ(r.out, "");
    const CliRun missing = cli({"-x", wav.string(), "--lab"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.err, "missing file name after --lab\n");
}

TEST_F(CliFormats, DeviceListNumbersTheDevices) {
    const CliRun r = cli({"--list-devices"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    // The output devices, then after an empty line the input devices under their heading;
    // each section numbered from 0.
    const auto heading = std::find(lines.begin(), lines.end(), "Input devices (--live -dN):");
    ASSERT_NE(heading, lines.end()) << r.out;
    // Needed before the line in front of the heading is read.
    ASSERT_NE(heading, lines.begin());
    EXPECT_EQ(*(heading - 1), "");
    const size_t outputs = static_cast<size_t>(heading - lines.begin()) - 1;
    for (size_t i = 0; i < outputs; ++i)
        EXPECT_EQ(lines[i].rfind(std::to_string(i) + ": ", 0), 0u) << lines[i];
    for (size_t i = outputs + 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(std::to_string(i - outputs - 2) + ": ", 0), 0u) << lines[i];
    // A machine without sound output still gets exit code 0 and a list, with the reason on
    // standard error.
    if (outputs == 0) {
        EXPECT_EQ(r.err.rfind("tonalyx-cli: no sound output device", 0), 0u) << r.err;
    }
}

TEST_F(CliFormats, ReportThatLosesTextFailsTheRun) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const fs::path wav = stereoWav("song.wav", steadyChord(44100, cMajor, 1.0));
    for (const char* option : {"--lab", "--json", "--csv"}) {
        // /dev/full opens normally and refuses the data, so the failure appears while writing,
        // after the analysis has begun. The run must still end with 1 and name the option, not
        // pass with a cut report.
        const CliRun r = cli({"-x", wav.string(), "-rb", "-n", option, "/dev/full"});
        EXPECT_EQ(r.exitCode, 1) << option;
        EXPECT_EQ(r.err,
                  std::string("unable to write ") + option + " file (/dev/full: No space left on device)\n")
            << option;
    }
}
