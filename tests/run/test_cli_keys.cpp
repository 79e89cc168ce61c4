// The improved mode's key reports as a user gets them from tonalyx-cli: --key (the
// recording's key, "tonic<TAB>mode") and --key-lab (the local keys, X in silence) in their
// exact text form, refused in the default mode before anything is written, staged like the
// other reports, refused onto the input or another output, NAME.key and NAME.key.lab in a
// batch, and the local key in the improved mode's JSON and CSV blocks only.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/scan_fixture.h"
#include "support/key_pieces.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

// The tests start the program from the build tree rather than one found on the search path, so
// they check what was just built.
const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

// The parts of a recording are joined sample by sample, so music and silence must share this one
// rate for the times in the tests to hold.
constexpr int rate = 44100;

// Starts with a space and ends with the newline because the tests put "Detector error: " and the
// option as typed in front, then compare the sum with the whole error text.
const std::string refusalTail =
    " needs the improved mode (--improved): the default mode's key names a major key and its relative minor "
    "together\n";

class KeyReports : public ScanFolder {
protected:
    programtest::ProgramRun cli(const std::vector<std::string>& args) const {
        // Each run writes its two streams to the same two files in the test's folder. Both
        // configuration variables point into that folder too, so settings in the real home of
        // whoever runs the tests cannot change a result.
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"),
                                       {"XDG_CONFIG_HOME=" + folder.string(), "HOME=" + folder.string()});
    }

    // The progression `rounds` times over, then `silent` seconds of silence, then it again
    // `after` times.
    fs::path piece(const std::string& name, const keytest::Progression& chords, int rounds,
                   double silent = 0.0, int after = 0) const {
        // One round of the cadences used here lasts 8 seconds: 3 rounds make the 24 seconds that
        // the tests count on. Changing the 2.0 moves every expected time and every probe time in
        // this file.
        wavtest::Signal s = keytest::piece(rate, chords, 2.0, rounds);
        if (silent > 0.0)
            wavtest::append(s, wavtest::silence(rate, silent));
        if (after > 0)
            wavtest::append(s, keytest::piece(rate, chords, 2.0, after));
        return stereoWav(name, s, rate);
    }

    static void writeText(const fs::path& path, const std::string& text) {
        // Binary mode keeps "\n" as one byte on every platform, which the exact comparisons need.
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before a program run can read it.
        std::ofstream(path, std::ios::binary) << text;
    }
};

// The times stay as text, so that neighbours can be compared digit for digit; labelAt turns them
// into numbers only to look up a moment.
struct Stretch {
    std::string start;
    std::string end;
    std::string label;
};

// The key .lab's lines, each checked for its exact form.
std::vector<Stretch> stretchesOf(const std::string& text) {
    // Tabs separate the fields and the times have exactly six decimals, as in "0.000000", a tab,
    // "24.000000", a tab, "A minor". X stands alone, without a mode. Being static, the pattern is
    // compiled once.
    static const std::regex line(R"((\d+\.\d{6})\t(\d+\.\d{6})\t((?:[A-G][b#]? (?:major|minor))|X))");
    std::vector<Stretch> out;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        std::smatch m;
        // EXPECT and not ASSERT, since the fatal form cannot be used in a function that returns a
        // value. A malformed row is reported and then left out, because the match is empty.
        EXPECT_TRUE(std::regex_match(row, m, line)) << "[" << row << "]";
        if (!m.empty())
            out.push_back({m[1], m[2], m[3]});
    }
    // getline accepts a last line without its newline, so the ending needs its own check. Empty
    // text passes here; a caller that needs stretches has to ask for them itself.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return out;
}

// A stretch holds its start but not its end, so a moment on a boundary belongs to the later one. A
// moment that no stretch covers gives an empty string, which equals none of the expected labels.
std::string labelAt(const std::vector<Stretch>& stretches, double seconds) {
    for (const Stretch& s : stretches)
        if (seconds >= std::stod(s.start) && seconds < std::stod(s.end))
            return s.label;
    return "";
}

} // namespace

TEST_F(KeyReports, TheKeyAndTheKeyLabInTheirExactForm) {
    // The two keys of each case differ in form: the --key report puts a tab between tonic and mode
    // and ends the line, the label in the lab has a space.
    const struct {
        const char* name;
        const keytest::Progression& chords;
        std::string key;
        std::string local;
    } cases[] = {{"aminor.wav", keytest::aMinorCadence, "A\tminor\n", "A minor"},
                 {"cmajor.wav", keytest::cMajorCadence, "C\tmajor\n", "C major"},
                 {"emajor.wav", keytest::eMajorCadence, "E\tmajor\n", "E major"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Music, six seconds of silence, music again.
        const fs::path wav = piece(c.name, c.chords, 3, 6.0, 2);
        const auto run = cli({"-x", wav.string(), "-rb", "-n", "--improved", "--key", file("k.txt").string(),
                              "--key-lab", file("k.lab").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFile(file("k.txt")), c.key);
        const std::vector<Stretch> stretches = stretchesOf(readFile(file("k.lab")));
        // Fatal, because front() and back() below are undefined on an empty vector.
        ASSERT_FALSE(stretches.empty());
        EXPECT_EQ(stretches.front().start, "0.000000");
        // Starts at 1 since each stretch is held against the one before it. Equal text at the
        // joins rules out gaps and overlaps, even from rounding, and differing labels show that
        // equal neighbours were merged.
        for (size_t i = 1; i < stretches.size(); ++i) {
            EXPECT_EQ(stretches[i].start, stretches[i - 1].end) << i;
            EXPECT_NE(stretches[i].label, stretches[i - 1].label) << "not merged at " << stretches[i].start;
        }
        // The last stretch ends with the audio: 24 + 6 + 16 seconds.
        EXPECT_EQ(stretches.back().end, "46.000000");
        // The three probes sit in the middle of their parts (12 of 0 to 24, 27 of 24 to 30, 38 of
        // 30 to 46), so the exact place where the detector changes its label does not matter.
        EXPECT_EQ(labelAt(stretches, 12.0), c.local);
        EXPECT_EQ(labelAt(stretches, 27.0), "X"); // the silence
        EXPECT_EQ(labelAt(stretches, 38.0), c.local);

        // On standard output the same text.
        const auto out = cli({"-x", wav.string(), "-rb", "-n", "--improved", "--key", "-"});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        // The whole of standard output is compared, so a progress or status line printed there
        // would fail the test.
        EXPECT_EQ(out.out, c.key);
    }
}

TEST_F(KeyReports, TheDefaultModeRefusesThemBeforeAnythingIsWritten) {
    const fs::path wav = piece("song.wav", keytest::aMinorCadence, 1);
    // An existing file shows whether a refused run truncates or replaces its target; new.lab and
    // out, which do not exist yet, show whether it creates one.
    writeText(file("old.key"), "old\n");
    const struct {
        std::vector<std::string> args;
        // The option as the message must name it: for a batch it is "--outputs key" and not
        // "--key", and of the list "lab,key" just the part that is refused.
        std::string option;
        fs::path untouched;
    } cases[] = {
        {{"-x", wav.string(), "-rb", "-n", "--key", file("old.key").string()}, "--key", file("old.key")},
        {{"-x", wav.string(), "-rb", "-n", "--key-lab", file("new.lab").string()},
         "--key-lab",
         file("new.lab")},
        {{"-x", wav.string(), "-rb", "--key", "-"}, "--key", {}},
        {{"-x", wav.string(), wav.string(), "-rb", "--output-dir", file("out").string(), "--outputs",
          "lab,key"},
         "--outputs key",
         file("out")},
        {{"-x", wav.string(), wav.string(), "-rb", "--output-dir", file("out").string(), "--outputs",
          "keylab"},
         "--outputs keylab",
         file("out")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto run = cli(c.args);
        EXPECT_EQ(run.exitCode, 3);
        // Equality with the full text also proves that nothing else was printed, for example about
        // the lab output, which is asked for beside the key in one case.
        EXPECT_EQ(run.err, "Detector error: " + c.option + refusalTail);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(readFile(file("old.key")), "old\n");
    EXPECT_FALSE(fs::exists(file("new.lab")));
    // The refusal covers the batch as a whole: even with lab in the list, the output folder is not
    // made.
    EXPECT_FALSE(fs::exists(file("out")));
}

TEST_F(KeyReports, StagedAndCheckedLikeTheOtherReports) {
    const fs::path wav = piece("song.wav", keytest::aMinorCadence, 1);
    writeText(file("old.key"), "old key\n");
    writeText(file("old.key.lab"), "old lab\n");
    // A run that fails leaves the old files and no temporary beside them.
    const auto failed = cli({"-x", file("missing.wav").string(), "-rb", "-n", "--improved", "--key",
                             file("old.key").string(), "--key-lab", file("old.key.lab").string()});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(readFile(file("old.key")), "old key\n");
    EXPECT_EQ(readFile(file("old.key.lab")), "old lab\n");
    // Both outputs lie directly in this folder, and a temporary would be beside its target, so a
    // listing without subfolders is enough.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();

    // Onto the input, or onto another output, they are refused before the run.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {{{"--key", wav.string()},
                    "--key " + wav.string() + " is the same file as the input (" + wav.string() +
                        "): writing it would destroy the recording\n"},
                   {{"--lab", file("x.lab").string(), "--key-lab", file("x.lab").string()},
                    "--key-lab " + file("x.lab").string() + " is the same file as --lab " +
                        file("x.lab").string() + ": two outputs cannot share one file\n"},
                   {{"--key", "-", "--key-lab", "-"},
                    "only one output can go to standard output, not --key - and --key-lab -\n"}};
    for (const auto& c : refused) {
        // Built afresh for each case, so that the outputs of one case do not leak into the next.
        std::vector<std::string> args = {"-x", wav.string(), "-rb", "-n", "--improved"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = cli(args);
        EXPECT_EQ(run.exitCode, 3) << c.error;
        EXPECT_EQ(run.err, c.error);
    }
    // Asked for by two options at once, the file must not be left behind by either of them.
    EXPECT_FALSE(fs::exists(file("x.lab")));
}

TEST_F(KeyReports, ABatchWritesNameDotKeyAndNameDotKeyLab) {
    const fs::path first = piece("first.wav", keytest::aMinorCadence, 2);
    const fs::path second = piece("second.wav", keytest::cMajorCadence, 2);
    // The test does not create the out folder, so the batch has to. The names come from the
    // recording without its extension: first.wav gives first.key and first.key.lab.
    const auto run = cli({"-x", first.string(), second.string(), "-rb", "--improved", "--output-dir",
                          file("out").string(), "--outputs", "key,keylab"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(file("out/first.key")), "A\tminor\n");
    EXPECT_EQ(readFile(file("out/second.key")), "C\tmajor\n");
    // Each recording lasts 16 seconds, so 8.0 is its middle. The two have different keys, which
    // would show a result written under the wrong name.
    EXPECT_EQ(labelAt(stretchesOf(readFile(file("out/first.key.lab"))), 8.0), "A minor");
    EXPECT_EQ(labelAt(stretchesOf(readFile(file("out/second.key.lab"))), 8.0), "C major");
}

TEST_F(KeyReports, TheLocalKeyIsInTheImprovedModesJsonAndCsvOnly) {
    const fs::path wav = piece("song.wav", keytest::aMinorCadence, 3);
    const auto improved = cli({"-x", wav.string(), "-rb", "-n", "--improved", "--json",
                               file("i.json").string(), "--csv", file("i.csv").string()});
    ASSERT_EQ(improved.exitCode, 0) << improved.err;
    const auto plain = cli({"-x", wav.string(), "-rb", "-n", "--json", file("d.json").string(), "--csv",
                            file("d.csv").string()});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;

    const std::string json = readFile(file("i.json"));
    // The "key" field names the key signature by its major key, so this A minor recording has "C"
    // there; only localKey tells the mode.
    EXPECT_NE(json.find("\"key\": \"C\", \"keyScore\": "), std::string::npos);
    // The text on both sides is part of the search, which fixes the place of the field: right
    // before tuningCents.
    EXPECT_NE(json.find(", \"localKey\": \"A minor\", \"tuningCents\""), std::string::npos);
    EXPECT_EQ(readFile(file("d.json")).find("localKey"), std::string::npos);

    // The two columns end the improved mode's header and rows; the default mode has none.
    const auto rowsOf = [](const std::string& text) {
        std::vector<std::string> rows;
        std::istringstream in(text);
        for (std::string row; std::getline(in, row);)
            if (!row.empty() && row[0] != '#')
                rows.push_back(row);
        return rows;
    };
    const std::vector<std::string> rows = rowsOf(readFile(file("i.csv")));
    // Fatal, since rows[60] is read below without another check.
    ASSERT_GT(rows.size(), 100U);
    // 31 is the length of the expected ending: 12 + 1 + 9 + 1 + 8. The numbers 8 and 13 below are
    // counted the same way and must change with their texts. On a shorter row the subtraction
    // wraps round and substr throws, which fails the test.
    EXPECT_EQ(rows[0].substr(rows[0].size() - 31), "note7_weight,key_tonic,key_mode");
    EXPECT_EQ(rows[60].substr(rows[60].size() - 8), ",A,minor");
    const std::vector<std::string> defaultRows = rowsOf(readFile(file("d.csv")));
    ASSERT_FALSE(defaultRows.empty());
    EXPECT_EQ(defaultRows[0].substr(defaultRows[0].size() - 13), ",note7_weight");
    EXPECT_EQ(defaultRows[0].find("key_tonic"), std::string::npos);
}

// One spelling rule in the improved mode: Bb in F major, G# in E major, in the .lab, the
// JSON's chords and notes and the CSV; the default mode keeps its sharps and its note names.
TEST_F(KeyReports, TheImprovedModeSpellsNamesAsTheKeySignatureDoes) {
    struct Case {
        const char* name;
        const keytest::Progression* chords;
        const char* improvedLabel; // in the improved .lab
        const char* defaultLabel;  // the same chord in the default mode's .lab
        // The closing quote is left out on purpose, so that the name matches whatever follows it
        // in the field.
        const char* improvedNote;  // a note in the improved JSON
        const char* defaultNote;
    };
    // In F major both the chord and the note tell the modes apart. In E major the chord is B:maj
    // in both, so the difference rests on the note, G# against Ab/G#.
    const Case cases[] = {{"f.wav", &keytest::fMajorCadence, "Bb:maj", "A#:maj", "\"Bb", "\"Bb/A#"},
                          {"e.wav", &keytest::eMajorCadence, "B:maj", "B:maj", "\"G#", "\"Ab/G#"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path wav = piece(c.name, *c.chords, 3);
        const auto improved =
            cli({"-x", wav.string(), "-rb", "-n", "--improved", "--lab", file("i.lab").string(), "--json",
                 file("i.json").string(), "--csv", file("i.csv").string()});
        ASSERT_EQ(improved.exitCode, 0) << improved.err;
        const auto plain = cli({"-x", wav.string(), "-rb", "-n", "--lab", file("d.lab").string(), "--json",
                                file("d.json").string()});
        ASSERT_EQ(plain.exitCode, 0) << plain.err;

        const std::string lab = readFile(file("i.lab"));
        // The space before and the newline after make this a match of the whole label; a longer
        // one such as Bb:maj7 would not pass.
        EXPECT_NE(lab.find(std::string(" ") + c.improvedLabel + "\n"), std::string::npos) << lab;
        // Holds for both cadences: none of their chords has a sharp in its name once it is spelt
        // by the key, so a # here would be a name in the default mode's spelling.
        EXPECT_EQ(lab.find('#'), std::string::npos) << lab;
        const std::string json = readFile(file("i.json"));
        EXPECT_NE(json.find(std::string("{\"label\": \"") + c.improvedLabel + "\""), std::string::npos);
        EXPECT_NE(json.find(std::string("{\"note\": ") + c.improvedNote), std::string::npos);
        // Needed beside the search above, because "Bb is also the start of the default mode's
        // "Bb/A#; finding it does not yet prove the improved spelling.
        EXPECT_EQ(json.find(c.defaultNote), std::string::npos);
        EXPECT_NE(readFile(file("i.csv")).find(std::string(",") + c.improvedLabel + ","), std::string::npos);

        EXPECT_NE(readFile(file("d.lab")).find(std::string(" ") + c.defaultLabel + "\n"), std::string::npos);
        EXPECT_NE(readFile(file("d.json")).find(std::string("{\"note\": ") + c.defaultNote),
                  std::string::npos);
    }
}

TEST_F(KeyReports, TheRecordingsKeyIsScoredAgainstAKeyFileAsMirEvalScoresIt) {
    const fs::path wav = piece("cmajor.wav", keytest::cMajorCadence, 4);
    // The score depends on direction. C is a fifth above F, which earns 0.50, but a fifth below G,
    // which earns nothing. The relative minor gives 0.30, the parallel minor 0.20 and an unrelated
    // key 0.00. The F case also shows that a space may separate tonic and mode.
    const struct {
        const char* reference;
        std::string score;
    } cases[] = {{"C\tmajor\n", "1.00 (the recording's key C major, the reference's C major"},
                 {"F major\n", "0.50 (the recording's key C major, the reference's F major"},
                 {"G\tmajor\n", "0.00 (the recording's key C major, the reference's G major"},
                 {"A\tminor\n", "0.30 (the recording's key C major, the reference's A minor"},
                 {"C\tminor\n", "0.20 (the recording's key C major, the reference's C minor"},
                 {"F#\tmajor\n", "0.00 (the recording's key C major, the reference's F# major"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // The same file is rewritten for each case, so after the loop it holds F# major, which the
        // refusals below use and the last check expects.
        writeText(file("ref.key"), c.reference);
        const auto run =
            cli({"-x", wav.string(), "-rb", "-n", "--improved", "--eval-key", file("ref.key").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The score goes to the error stream and is the only text there. The expected score stops
        // inside the parenthesis, which the ending added here closes.
        EXPECT_EQ(run.err,
                  "\tkey score for [" + wav.string() + "]: " + c.score + "; mir_eval's weighted score)\n");
    }
    // Refused: in the default mode, a file in a batch of several, a reference that is no key file or is not
    // there, the reference as an output; nothing is run or written then.
    writeText(file("bad.key"), "H\tmajor\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string said; // the start of the error text
    } refusals[] = {
        {{"-x", wav.string(), "-rb", "-n", "--eval-key", file("ref.key").string()},
         3,
         "Detector error: --eval-key" + refusalTail},
        {{"-x", wav.string(), wav.string(), "-rb", "-n", "--improved", "--eval-key",
          file("ref.key").string()},
         3,
         "in a batch, --eval-key names the folder of the key files (" + file("ref.key").string() +
             " is none): FOLDER/NAME.key for each recording\n"},
        {{"-x", wav.string(), "-rb", "-n", "--improved", "--eval-key", file("bad.key").string()},
         1,
         "unable to read the --eval-key reference: "},
        {{"-x", wav.string(), "-rb", "-n", "--improved", "--eval-key", file("none.key").string()},
         1,
         "unable to read the --eval-key reference: "},
        {{"-x", wav.string(), "-rb", "-n", "--improved", "--eval-key", file("ref.key").string(), "--key",
          file("ref.key").string()},
         3,
         ""},
    };
    for (const auto& r : refusals) {
        const auto run = cli(r.args);
        EXPECT_EQ(run.exitCode, r.exitCode) << r.said << run.err;
        // rfind with position 0 can match only at the very start, so the text must begin with
        // these words while the details after them stay open.
        EXPECT_EQ(run.err.rfind(r.said, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("key score for"), std::string::npos) << run.err;
    }
    // The detected key is C major, so the reference would read differently had the --key option
    // been allowed to write over it.
    EXPECT_EQ(readFile(file("ref.key")), "F#\tmajor\n");
}

// A batch scores each recording's key against NAME.key in the --eval-key folder: a line per
// recording, the mean at the end; a recording without a key file is left unscored, one whose
// key file cannot be read fails alone, and no output may land on a key file.
TEST_F(KeyReports, ABatchScoresEachKeyAgainstItsKeyFileInAFolder) {
    // The folders have to exist before writeText puts key files into them, since an output stream
    // creates no folders. They are kept apart so that the scan of corpus meets recordings only.
    fs::create_directories(file("corpus"));
    fs::create_directories(file("keys"));
    const fs::path minor = piece("corpus/minor.wav", keytest::aMinorCadence, 3);
    const fs::path major = piece("corpus/major.wav", keytest::cMajorCadence, 3);
    // Two rounds instead of three give it 0:16 where the others have 0:24. It has no key file at
    // first.
    piece("corpus/plain.wav", keytest::cMajorCadence, 2);
    writeText(file("keys/minor.key"), "A\tminor\n");
    writeText(file("keys/major.key"), "F\tmajor\n");
    const auto run =
        cli({"-x", file("corpus").string(), "-rb", "--improved", "--eval-key", file("keys").string()});
    // A recording without a key file is no failure: the run still ends with 0.
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // The two streams are searched as one text, so the test does not settle which of them carries
    // a line.
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find(minor.string() +
                        "  0:24  key 1.00 (the recording's key A minor, the reference's A minor; "
                        "mir_eval's weighted score)\n"),
              std::string::npos)
        << said;
    EXPECT_NE(
        said.find(major.string() + "  0:24  key 0.50 (the recording's key C major, the reference's F major"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("plain.wav  0:16  no key file for --eval-key\n"), std::string::npos) << said;
    // The mean is (1.00 + 0.50) / 2 = 0.75. Had plain.wav been counted as zero, it would be 0.50
    // over 3 files.
    EXPECT_NE(said.find("key score over 2 files (mir_eval's weighted score, mean): 0.75\n"),
              std::string::npos)
        << said;

    // Now the third recording has a key file, but one that cannot be read, which is treated
    // differently from having none.
    writeText(file("keys/plain.key"), "H\tmajor\n");
    const auto bad =
        cli({"-x", file("corpus").string(), "-rb", "--improved", "--eval-key", file("keys").string()});
    EXPECT_EQ(bad.exitCode, 1);
    const std::string badSaid = bad.out + bad.err;
    // The length reads 0:00 here, not the 0:16 of the run before. The other two recordings are
    // still scored, so the mean below stays the same, while the exit code becomes 1.
    EXPECT_NE(badSaid.find("FAILED  " + file("corpus/plain.wav").string() +
                           "  0:00  unable to read the --eval-key reference: "),
              std::string::npos)
        << badSaid;
    EXPECT_NE(badSaid.find("key score over 2 files (mir_eval's weighted score, mean): 0.75\n"),
              std::string::npos);

    // With the key folder as the output folder, minor.wav's report would be keys/minor.key, its
    // own reference. The unreadable plain.key is still there, yet the exit code is 3 and not 1:
    // the clash of paths decides the outcome.
    const auto onto = cli({"-x", file("corpus").string(), "-rb", "--improved", "--eval-key",
                           file("keys").string(), "--output-dir", file("keys").string(), "--outputs", "key"});
    EXPECT_EQ(onto.exitCode, 3) << onto.err;
    EXPECT_NE(onto.err.find("--eval-key, of "), std::string::npos) << onto.err;
    EXPECT_EQ(readFile(file("keys/minor.key")), "A\tminor\n");
    // This is the telling one of the two files: a report written here would say C major, while the
    // one for minor.wav would have the same text as its reference.
    EXPECT_EQ(readFile(file("keys/major.key")), "F\tmajor\n");
}
