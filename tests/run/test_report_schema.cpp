// The JSON reports of real tonalyx-cli runs against docs/tonalyx-report.schema.json, with
// Debian's python3-jsonschema: the demo and a synthesised song, in both modes, from a
// parameter file and scored; reports with a field spoilt must be rejected. The segments
// of each report are the run's .lab lines, and their confidences follow from the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

// The build's binary and source folders are macros joined to the string literals, so the test
// names the built program, the demo and the schema without searching for them.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";
const fs::path demoPath = fs::path(TONALYX_BINARY_DIR) / "demo" / "demo.wav";
const fs::path schemaPath = fs::path(TONALYX_SOURCE_DIR) / "docs" / "tonalyx-report.schema.json";
const fs::path python = "/usr/bin/python3";

// Prints "valid PATH" or "invalid PATH: first error" for each report; a missing jsonschema
// fails the import, and with it the test (CI installs it).
const char* const validate = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
for path in sys.argv[2:]:
    errors = sorted(validator.iter_errors(json.load(open(path))), key=str)
    print(("valid " + path) if not errors else ("invalid " + path + ": " + errors[0].message))
)";

// The report's segments against the .lab lines (same text at six decimals) and each
// confidence against the mean margin of the blocks inside it, worked out again from the
// blocks' chords; prints "ok" or what differs.
const char* const agree = R"(
import json, sys
report = json.load(open(sys.argv[1]))
lab = [line.split() for line in open(sys.argv[2])]
segments = report["segments"]
shown = [["%.6f" % s["start"], "%.6f" % s["end"], s["label"]] for s in segments]
if shown != lab:
    sys.exit("segments differ from the .lab: %s against %s" % (shown[:4], lab[:4]))
rate = report["provenance"]["sampleRate"]
for s in segments:
    # Six decimals of a second still name the frame; the first segment holds the blocks
    # placed after the start of the audio too.
    first, end = round(s["start"] * rate), round(s["end"] * rate)
    inside = [b for b in report["blocks"] if (first == 0 or first <= b["sample"]) and b["sample"] < end]
    if s["label"] == "N":
        if s["confidence"] is not None:
            sys.exit("N segment at %s has confidence %s" % (s["start"], s["confidence"]))
        continue
    margins = []
    for b in inside:
        c = b["chords"]
        if not c or c[0]["label"] != s["label"]:
            margins.append(0.0)
            continue
        other = max([0] + [x["score"] for x in c[1:]])
        margins.append(min(1.0, max(0.0, (c[0]["score"] - other) / c[0]["score"])))
    expected = sum(margins) / len(margins)
    if abs(expected - s["confidence"]) > 1e-6:
        sys.exit("segment at %s: confidence %s, blocks give %s" % (s["start"], s["confidence"], expected))
print("ok")
)";

// Tests call run() for tonalyx-cli as well as for Python, and verdicts() is built on it, so the
// schema check gets the same environment as the program under check.
class ReportSchema : public ScanFolder {
protected:
    // The per-user store in the test's folder, so that -rd reads nothing of the user's.
    programtest::ProgramRun run(const fs::path& program, const std::vector<std::string>& args) {
        // Every run names the same two output files in the test's folder, so runs have to follow
        // one another; two at once would mix their output.
        return programtest::runProgram(program, args, file("stdout.txt"), file("stderr.txt"),
                                       {"XDG_CONFIG_HOME=" + folder.string(), "HOME=" + folder.string()});
    }
    // One Python process judges all the reports and prints one line for each in argument order, so
    // callers match verdicts to reports by index. After "-c" and the script text, sys.argv[1] is
    // the schema and the reports start at sys.argv[2].
    std::vector<std::string> verdicts(const std::vector<fs::path>& reports) {
        std::vector<std::string> args = {"-c", validate, schemaPath.string()};
        for (const fs::path& report : reports)
            args.push_back(report.string());
        const auto r = run(python, args);
        // An invalid report still gives exit code 0, as the script only prints its verdict. A
        // failure here means the script itself broke off: jsonschema missing, the schema
        // malformed, or a report that is not JSON at all.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        std::string line;
        std::istringstream in(r.out);
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    void SetUp() override {
        ScanFolder::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a program or demo that was
        // not built is reported by its path and not as a string of failed runs.
        ASSERT_TRUE(fs::exists(cliPath)) << cliPath;
        ASSERT_TRUE(fs::exists(demoPath)) << demoPath;
    }
};

} // namespace

TEST_F(ReportSchema, RealReportsOfBothModesAreValidAndCarryTheLabSegments) {
    // Three chords one after the other, 5.2 s in all, given as MIDI notes: C major, A minor, and G
    // B D F for the last.
    wavtest::Signal song = steadyChord(44100, cMajor, 2.0);
    wavtest::append(song, steadyChord(44100, aMinor, 1.5));
    wavtest::append(song, steadyChord(44100, {55, 59, 62, 65}, 1.7));
    const std::string synthesised = stereoWav("song.wav", song).string();
    // Read with -rd from the scan's folder.
    std::ofstream(file("detect.params")) << "chordmap_PrevScoreBias 0.4\nimproved_SwitchPenalty 0.35\n";
    // Both scored cases pass this one path, and the test never reads the file; only their JSON and
    // .lab reports are checked.
    const std::string scores = file("scores.csv").string();
    struct Case {
        const char* name;
        std::vector<std::string> args; // the input and the options, without the reports
    };
    // Each input runs once in the default mode and once improved. A name is also the file stem of
    // its two reports, so names must differ: a repeated one would overwrite the earlier report,
    // and the later one would be validated twice.
    const std::vector<Case> cases = {
        {"demo", {"-x", demoPath.string(), "-rb", "-n"}},
        {"demo-improved", {"-x", demoPath.string(), "-rb", "-n", "--improved"}},
        {"demo-scored", {"-x", demoPath.string(), "-s", "-rb", "-n", "-v", scores}},
        {"demo-scored-improved", {"-x", demoPath.string(), "-s", "-rb", "-n", "-v", scores, "--improved"}},
        {"song-params", {"-x", synthesised, folder.string(), "-rd", "-n"}},
        {"song-params-improved", {"-x", synthesised, folder.string(), "-rd", "-n", "--improved"}},
    };
    std::vector<fs::path> reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path json = file(std::string(c.name) + ".json");
        const fs::path lab = file(std::string(c.name) + ".lab");
        std::vector<std::string> args = c.args;
        // Both reports come from a single run, so comparing them below compares two views of the
        // same analysis.
        args.insert(args.end(), {"--json", json.string(), "--lab", lab.string()});
        const auto r = run(cliPath, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string text = readFile(json);
        // rfind with position 0 matches only at the very start. This pins the order of the keys
        // and the indentation, which a schema cannot express.
        ASSERT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"provenance\": {", 0), 0u) << text.substr(0, 80);
        // At least one segment needs a confidence below 1; a report with nothing but null
        // confidences would pass the schema and the comparison without testing the margins.
        EXPECT_NE(text.find("\"confidence\": 0."), std::string::npos) << c.name;
        // Only the song cases read detect.params, so only they must show its value. The trailing
        // comma keeps 0.4 from matching a longer number such as 0.45.
        if (std::find(c.args.begin(), c.args.end(), "-rd") != c.args.end()) {
            EXPECT_NE(text.find("\"chordmap_PrevScoreBias\": 0.4,"), std::string::npos)
                << text.substr(0, 900);
        }
        // The script leaves through sys.exit with a text on a difference, which goes to stderr
        // with exit code 1. Worked example of its sum: a block scoring 60 against 45 has margin 15
        // / 60 = 0.25; with a second block led by another label, margin 0, the segment's
        // confidence must be 0.125.
        const auto agreement = run(python, {"-c", agree, json.string(), lab.string()});
        EXPECT_EQ(agreement.exitCode, 0) << agreement.err;
        EXPECT_EQ(agreement.out, "ok\n");
        reports.push_back(json);
    }
    const std::vector<std::string> lines = verdicts(reports);
    // Checked before indexing, as a script that broke off returns fewer lines than there are
    // reports.
    ASSERT_EQ(lines.size(), reports.size());
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(lines[i], "valid " + reports[i].string());
}

TEST_F(ReportSchema, ReportsWithASpoiltFieldAreRejected) {
    const fs::path plain = file("plain.json");
    const fs::path improved = file("improved.json");
    // One untouched demo report per mode; every spoilt copy below is made from one of these two.
    for (const fs::path& report : {plain, improved}) {
        std::vector<std::string> args = {"-x", demoPath.string(), "-rb", "-n", "--json", report.string()};
        if (report == improved)
            args.push_back("--improved");
        const auto r = run(cliPath, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    struct Case {
        const char* name;
        // Points at one of the two local paths above, which outlive the cases.
        const fs::path* report;
        std::string from; // the first occurrence is replaced
        std::string to;
    };
    // Each replacement must leave parsable JSON, since a syntax error would end the validator for
    // all reports. Some texts stop inside a number so that the rest of it stays: a confidence of
    // 0.25 becomes 1.25. Others are tied to the demo's own values, such as a score starting with
    // 59, and need changing when its analysis changes.
    const std::vector<Case> cases = {
        {"schema version as text", &plain, "\"schemaVersion\": 1", "\"schemaVersion\": \"1\""},
        {"sample as text", &plain, "\"sample\": 16384,", "\"sample\": \"16384\","},
        {"sample rate as a fraction", &plain, "\"sampleRate\": 44100", "\"sampleRate\": 44100.5"},
        {"unknown mode", &plain, "\"mode\": \"default\"", "\"mode\": \"fast\""},
        {"confidence above 1", &plain, "\"confidence\": 0.", "\"confidence\": 1."},
        {"chord score as text", &plain, "\"score\": 59", "\"score\": \"59\""},
        {"segment without label", &plain, ", \"label\": \"N\", \"confidence\"", ", \"confidence\""},
        {"improved block without its local key", &improved, "\"localKey\": ", "\"otherKey\": "},
        {"improved values in the default mode", &improved, "\"mode\": \"improved\"", "\"mode\": \"default\""},
    };
    std::vector<fs::path> spoilt;
    for (const Case& c : cases) {
        std::string text = readFile(*c.report);
        const size_t at = text.find(c.from);
        // Stops a case whose text no longer occurs in the report; replace() would throw on npos.
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        spoilt.push_back(file(std::string(c.name) + ".json"));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Python opens it.
        std::ofstream(spoilt.back()) << text;
    }
    spoilt.push_back(plain); // the untouched reports pass, so the rejections are the field's
    spoilt.push_back(improved);
    const std::vector<std::string> lines = verdicts(spoilt);
    ASSERT_EQ(lines.size(), spoilt.size());
    // Only the verdict and the path are compared; the validator's own message after the colon is
    // left open and shown on failure.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i].rfind("invalid " + spoilt[i].string() + ": ", 0), 0u)
            << cases[i].name << ": " << lines[i];
    // The untouched reports were added after the spoilt ones, so their verdicts follow the last
    // case in the same order.
    EXPECT_EQ(lines[cases.size()], "valid " + plain.string());
    EXPECT_EQ(lines[cases.size() + 1], "valid " + improved.string());
}
