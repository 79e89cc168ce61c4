// The parameter load of a run: every parameter-file line form, the sources and their
// order, sample-rate rescaling, the derived settings of the session, the text the dump
// is made of, and the round trip through a per-user store (one in memory here; the
// settings file behind the real one has tests of its own in tests/platform).
#include "engine/parameter_loader.h"

#include <gtest/gtest.h>

#include "core/errors.h"

#include <map>
#include <string>
#include <vector>

#include "core/parameter_store.h"
#include "engine/detector.h"
#include "engine/session_state.h"
#include "support/loaded_detector.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// A store of texts in name order, as the settings file keeps them.
class MemoryStore final : public ParameterStore {
public:
    // Counts the attempt before it looks at readable, so a failed read still shows in reads. The
    // output is cleared first, so a failing store hands back an empty list with false, never the
    // caller's old entries.
    bool readValues(std::vector<StoredValue>& values) override {
        values.clear();
        ++reads;
        if (!readable)
            return false;
        for (const auto& [name, text] : texts)
            values.emplace_back(name, text);
        return true;
    }
    // Merges into texts: a name already stored takes the new text, and names that are not in the
    // written list stay. An empty list therefore counts as a write and changes nothing, which the
    // empty-store test relies on.
    bool writeValues(const std::vector<StoredValue>& values) override {
        ++writes;
        if (!writable)
            return false;
        for (const auto& [name, text] : values)
            texts[name] = text;
        return true;
    }

    // The map's order is part of the test double. Values are handed out sorted by name, so the
    // tests can place an entry before or after the one at which reading stops.
    std::map<std::string, std::string> texts;
    bool readable = true;
    bool writable = true;
    // Both counters count calls, failed ones included. Zero therefore proves that the loader never
    // turned to the store at all.
    int reads = 0;
    int writes = 0;
};

// One session, store, folder and request last for a whole test, while loaders and detectors are
// made as needed. State that outlives a load shows when a second loader runs on the same session.
// The session holds a plain pointer to the store member, and both belong to the fixture.
class ParameterLoad : public ::testing::Test {
protected:
    ParameterLoad() {
        session.store = &store;
        request.folder = folder.path().string();
    }

    // Writing the same name again replaces the earlier content, so a test can give successive
    // loads different files.
    void writeParams(const std::string& text, const std::string& name = "detect.params") {
        folder.write(name, text);
    }

    void ask(ParameterSource source) { request.source = source; }

    // The parameter block of a trace, made from what the loader offers the trace writer.
    static std::string dump(ParameterLoader& loader, const std::string& title = "After Initialization") {
        std::string text = "\nParameters: BEGIN " + title + "\n";
        // This has to come before the loop over values(): after a load that fell back from an
        // empty store the gathered map is empty, and describeSource() is the call that fills it
        // with the built-in rows again. The other way round, the dump would list no parameters.
        text += loader.describeSource();
        for (const auto& [name, value] : loader.values())
            text += "Parameter " + name + " = " + formatParameterValue(value) + "\n";
        text += "\nParameters: END " + title + "\n";
        return text;
    }

    // Reads what the load applied to the session, after rescaling for the sample rate. The
    // loader's values() holds the gathered numbers as they were given, so the two can differ at
    // rates other than 44100.
    double value(Param p) const { return session.parameters[p]; }

    scratch::ScratchFolder folder{"params"};
    MemoryStore store;
    SessionState session;
    ParameterRequest request;
};

// The 21 table rows in name order with their unscaled values. Tests compare the whole string, so a
// new parameter, another built-in value or a change of number format has to be made here too,
// along with the counts of 21, 22 and 23 further down.
const char* const builtInDump = "\nParameters: BEGIN After Initialization\n"
                                "Parameter source: built-in\n"
                                "Parameter chord_ToneWeightBoostFactor = 0.3\n"
                                "Parameter chordmap_ChordRoleFactor = 1.2\n"
                                "Parameter chordmap_ChordTransitionFactor = 3\n"
                                "Parameter chordmap_KeyTonesFactor = 0\n"
                                "Parameter chordmap_MinimumToneWeight = 0\n"
                                "Parameter chordmap_PrevScoreBias = 0.3\n"
                                "Parameter chordmap_ToneLossFactor = 0.75\n"
                                "Parameter chordmap_ToneOverweightExp = 1\n"
                                "Parameter detector_CentTuning = 0\n"
                                "Parameter detector_KaraokeMode = 0\n"
                                "Parameter detector_SamplesPerBuffer = 20000\n"
                                "Parameter keydetector_DetectThreshhold = 0\n"
                                "Parameter keydetector_HistoryWeight = 0.666667\n"
                                "Parameter keydetector_KeyDetectRewardExp = 1.2\n"
                                "Parameter keydetector_KeyHistoryRewardFactor = 0\n"
                                "Parameter keydetector_KeyRelatedBoostFactor = 0.1\n"
                                "Parameter keydetector_NoteHistoryAgeFactor = 0.25\n"
                                "Parameter midiref_AgeFactor = 0.6\n"
                                "Parameter midiref_BassBiasExp = 1\n"
                                "Parameter midiref_NoteKeyBias = 0.266667\n"
                                "Parameter paramfile_SampleWindowSize = 766.667\n"
                                "\nParameters: END After Initialization\n";

// text is the whole content of the parameter file, which may hold several lines. When sets is
// false the built-in 0.6 is expected and value is not looked at.
struct LineCase {
    const char* text;
    bool sets;
    double value;
};

// ParameterLoad already brings in ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ParameterFileLine : public ParameterLoad, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ParameterFileLine, SetsOrIgnores) {
    const LineCase& c = GetParam();
    writeParams(c.text);
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    // 44100 is the rate at which rescaling leaves values as they are, so the number in the session
    // can be compared directly with the one in the file.
    loader.load(44100);
    // A file that could be opened is the source even when none of its lines set anything.
    EXPECT_EQ(loader.source(), ParameterSource::File);
    // The built-in rows are gathered first and the file's values laid over them. The name used
    // here is one of the table's, so the count stays 21 whether or not the line is accepted.
    EXPECT_EQ(loader.values().size(), 21u);
    EXPECT_EQ(value(Param::midiref_AgeFactor), c.sets ? c.value : 0.6) << c.text;
}

// Blanks, tabs and equals signs, also mixed, separate name and value; a colon does not. Words
// after the number are ignored, and LF, CR, CRLF or the end of the file ends a line. Of several
// valid lines for a name the last one wins, but a later line without a number leaves the earlier
// value: 0.5 followed by junk stays 0.5.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParameterFileLine,
    ::testing::Values(
        LineCase{"midiref_AgeFactor=0.5\n", true, 0.5}, LineCase{"midiref_AgeFactor 0.5\n", true, 0.5},
        LineCase{"midiref_AgeFactor = 0.5\n", true, 0.5}, LineCase{"midiref_AgeFactor\t0.5\n", true, 0.5},
        LineCase{"  \t midiref_AgeFactor =\t= 0.5 trailing words\n", true, 0.5},
        LineCase{"midiref_AgeFactor=0.5", true, 0.5}, LineCase{"midiref_AgeFactor=5e-1\r\n", true, 0.5},
        LineCase{"midiref_AgeFactor=-.25\r", true, -0.25}, LineCase{"# midiref_AgeFactor = 0.5\n", false, 0},
        LineCase{"// midiref_AgeFactor = 0.5\n", false, 0}, LineCase{"/midiref_AgeFactor = 0.5\n", false, 0},
        LineCase{"midiref_AgeFactor\n", false, 0}, LineCase{"midiref_AgeFactor = \n", false, 0},
        LineCase{"midiref_AgeFactor = x0.5\n", false, 0}, LineCase{"midiref_AgeFactor: 0.5\n", false, 0},
        LineCase{"-midiref_AgeFactor 0.5\n", false, 0}, LineCase{"\n\n   \n\t\n", false, 0},
        LineCase{"midiref_AgeFactor=0.5\nmidiref_AgeFactor=0.7\n", true, 0.7},
        LineCase{"midiref_AgeFactor=0.5\rmidiref_AgeFactor=0.8\r", true, 0.8},
        LineCase{"midiref_AgeFactor=0.5\r\nmidiref_AgeFactor=0.9\r\n", true, 0.9},
        LineCase{"midiref_AgeFactor=0.5\nmidiref_AgeFactor=junk\n", true, 0.5}));

// Both sides of the limit are covered. The 1997 blanks fill the first read, so the name after them
// starts a line of its own and sets 0.5. The second line has 21 + 1950 + 26 = 1997 characters with
// its line end and fits into one read, so the last name counts as trailing words after the value 2
// and its parameter keeps 0.266667.
TEST_F(ParameterLoad, LongLineIsContinuedAsANewLine) {
    // The first read takes 1997 characters; the rest of the line reads as a line of its own.
    writeParams(std::string(1997, ' ') + "midiref_AgeFactor 0.5\n" + "midiref_BassBiasExp 2" +
                std::string(1950, ' ') + "midiref_NoteKeyBias 0.125\n");
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.5);
    EXPECT_EQ(value(Param::midiref_BassBiasExp), 2.0);
    EXPECT_EQ(value(Param::midiref_NoteKeyBias), 0.266667);
}

// 199 characters is the longest name that is kept. A name of 200 is dropped altogether, not cut to
// 199 and stored under the shorter name.
TEST_F(ParameterLoad, NamesBeyondTheBufferAreIgnored) {
    writeParams(std::string(199, 'a') + " 1\n" + std::string(200, 'b') + " 2\n");
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.values().count(std::string(199, 'a')), 1u);
    EXPECT_EQ(loader.values().count(std::string(200, 'b')), 0u);
}

TEST_F(ParameterLoad, BuiltInDumpIsExact) {
    ask(ParameterSource::BuiltIn);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::BuiltIn);
    EXPECT_EQ(dump(loader), builtInDump);
    // An explicit built-in request goes to the store neither for values nor, with saving not asked
    // for, to write them.
    EXPECT_EQ(store.reads, 0);
    EXPECT_EQ(store.writes, 0);
}

TEST_F(ParameterLoad, CommentOnlyFileIsTheSourceWithBuiltInValues) {
    writeParams("# only comments\n\n// and blank lines\r\n");
    ask(ParameterSource::Default);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::File);
    std::string expected = builtInDump;
    // The 8 is the length of "built-in". Apart from the source line the dump must match the
    // built-in one exactly.
    expected.replace(expected.find("built-in"), 8, "file (\"detect.params\")");
    EXPECT_EQ(dump(loader), expected);
    // The cast relies on Param listing its members in the order of parameterDefinitions. Exact
    // equality holds because nothing is rescaled at 44100.
    for (size_t i = 0; i < parameterDefinitions.size(); ++i)
        EXPECT_EQ(session.parameters[static_cast<Param>(i)], parameterDefinitions[i].builtIn)
            << parameterDefinitions[i].name;
}

TEST_F(ParameterLoad, FileNameFromTheRequestAndUnknownNames) {
    request.fileName = "mine.params";
    writeParams("midiref_AgeFactor 0.5\nzz_Unknown 4\nAAA_First 1\n", "mine.params");
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    // The file name is settled when the loader is made, before any load.
    EXPECT_EQ(loader.fileName(), "mine.params");
    loader.load(44100);
    const std::string text = dump(loader, "T");
    EXPECT_NE(text.find("Parameter source: file (\"mine.params\")\n"), std::string::npos);
    // The map sorts by character code, so upper-case AAA_First comes before the lower-case table
    // names and zz_Unknown after them all. Unknown names are dumped like known ones although no
    // Param belongs to them.
    EXPECT_NE(text.find("\nParameter AAA_First = 1\nParameter chord_ToneWeightBoostFactor = 0.3\n"),
              std::string::npos);
    EXPECT_NE(text.find("Parameter paramfile_SampleWindowSize = 766.667\nParameter zz_Unknown = 4\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(0, 21), "\nParameters: BEGIN T\n");
    // The 21 table rows and the two unknown names.
    EXPECT_EQ(loader.values().size(), 23u);
    double found = 0;
    EXPECT_TRUE(loader.lookup("zz_Unknown", found));
    EXPECT_EQ(found, 4.0);
    // A failed lookup leaves the output argument alone, so the 4 from the previous call is still
    // there.
    EXPECT_FALSE(loader.lookup("zz_Absent", found));
    EXPECT_EQ(found, 4.0);
}

TEST_F(ParameterLoad, RequestWithoutAFileNameReadsTheDefaultFile) {
    request.fileName = "";
    writeParams("midiref_AgeFactor 0.45\n");
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    EXPECT_EQ(loader.fileName(), "detect.params");
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::File);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.45);
}

// The session value is divided by the ratio of the rate to 44100: 0.5 / (48000 / 44100) =
// 0.459375. The gathered value stays 0.5, so a dump or a save does not depend on the rate of the
// run.
TEST_F(ParameterLoad, ValuesPerRateAreRescaledButDumpedAsGiven) {
    writeParams("midiref_AgeFactor=0.5\n");
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    loader.load(48000);
    EXPECT_DOUBLE_EQ(value(Param::midiref_AgeFactor), 0.459375);
    // Exact on purpose: it fixes the order of the arithmetic, since multiplying by 44100 / 48000
    // instead could differ in the last bit.
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.5 / (48000 / 44100.0));
    EXPECT_NE(dump(loader).find("Parameter midiref_AgeFactor = 0.5\n"), std::string::npos);
}

struct RateCase {
    int rate;
    double ageFactor;
    double historyAge;
};

class BuiltInRescaling : public ParameterLoad, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BuiltInRescaling, ScalesOnlyTheMarkedRows) {
    ask(ParameterSource::BuiltIn);
    ParameterLoader loader(session, request);
    loader.load(GetParam().rate);
    EXPECT_DOUBLE_EQ(value(Param::midiref_AgeFactor), GetParam().ageFactor);
    EXPECT_DOUBLE_EQ(value(Param::keydetector_NoteHistoryAgeFactor), GetParam().historyAge);
    EXPECT_EQ(value(Param::midiref_BassBiasExp), 1.0);
    EXPECT_EQ(value(Param::detector_SamplesPerBuffer), 20000);
}

INSTANTIATE_TEST_SUITE_P(Rates, BuiltInRescaling,
                         ::testing::Values(RateCase{44100, 0.6, 0.25}, RateCase{48000, 0.55125, 0.2296875},
                                           RateCase{22050, 1.2, 0.5}));

// value is the text in the file, setting the length the session then holds, and n the block length
// the detector works with.
struct LengthCase {
    const char* value;
    int32_t setting;
    int32_t n;
};

class SamplesPerBuffer : public ParameterLoad, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(SamplesPerBuffer, GivesTheBlockLength) {
    writeParams(std::string("detector_SamplesPerBuffer ") + GetParam().value + "\n");
    ask(ParameterSource::File);
    LoadedDetector detector(session, request);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(session.blockSizeSetting, GetParam().setting) << GetParam().value;
    EXPECT_EQ(detector.blockLength(), GetParam().n) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, SamplesPerBuffer,
                         ::testing::Values(LengthCase{"20000", 16384, 16384}, LengthCase{"1500", 1024, 1024},
                                           LengthCase{"100000", 65536, 65536}, LengthCase{"2048", 2048, 2048},
                                           LengthCase{"2047", 1024, 1024}, LengthCase{"2048.9", 2048, 2048},
                                           LengthCase{"1024", 20000, 16384}, LengthCase{"512", 20000, 16384},
                                           LengthCase{"-3", 20000, 16384}, LengthCase{"5000", 4096, 4096},
                                           LengthCase{"8388607", 4194304, 4194304}));

// 8388608 is 2^23, the first value whose power of two exceeds 4194304. The larger ones, infinity
// among them, must be refused with the same message and not wrap round or be clamped to the limit.
TEST_F(ParameterLoad, BlockLengthsBeyondTheLargestAreRefusedWithTheirValue) {
    for (const char* value : {"8388608", "268435456", "1073741824", "1e12", "inf"}) {
        SCOPED_TRACE(value);
        writeParams(std::string("detector_SamplesPerBuffer ") + value + "\n");
        ask(ParameterSource::File);
        LoadedDetector detector(session, request);
        try {
            detector.setUp(44100, 2, 16);
            ADD_FAILURE() << "no refusal";
        } catch (const TextException& e) {
            // rfind with position 0 can match at the start alone, so this checks what the message
            // begins with.
            EXPECT_EQ(std::string(e.what()).rfind("Detector: detector_SamplesPerBuffer of ", 0), 0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("is more than the largest block, 4194304 frames"),
                      std::string::npos)
                << e.what();
        }
        // The session is shared by all rounds of the loop, so a setting changed before the throw
        // would also show up in the rounds after it.
        EXPECT_EQ(session.blockSizeSetting, 20000) << "the session keeps its setting";
    }
}

TEST_F(ParameterLoad, FiveThousandGivesShortBlocks) {
    writeParams("detector_SamplesPerBuffer 5000\n");
    ask(ParameterSource::File);
    LoadedDetector detector(session, request);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.blockLength(), 4096);
    // The bin width is the rate over the block length, 44100 / 4096, which a double holds exactly.
    EXPECT_EQ(detector.noteEnergies().binWidth(), 10.7666015625);
    // 16 bits on 2 channels make 4 bytes a frame, and 4096 frames make 16384 bytes.
    EXPECT_EQ(detector.blockTransform().bitsPerSample() * detector.blockTransform().channels() / 8 *
                  detector.blockLength(),
              16384);
}

// The block length request lives in the session, not in the loader. A load whose source does not
// name detector_SamplesPerBuffer leaves it alone, although the parameter itself goes back to its
// built-in value.
TEST_F(ParameterLoad, EarlierLengthStaysWhenALoadFindsNone) {
    writeParams("detector_SamplesPerBuffer 2048\n");
    ask(ParameterSource::File);
    {
        LoadedDetector detector(session, request);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(detector.blockLength(), 2048);
    }
    // The store supplies only the tuning: the length request of the earlier load stays.
    fs::remove(folder / "detect.params");
    store.texts["detector_CentTuning"] = "0";
    ask(ParameterSource::Registry);
    LoadedDetector detector(session, request);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameters().source(), ParameterSource::Registry);
    EXPECT_EQ(session.blockSizeSetting, 2048);
    EXPECT_EQ(detector.blockLength(), 2048);
}

// The correction is given in hundredths: 25 becomes an offset of 0.25, which setUp passes on to
// the note energies. Preset and karaoke setting are derived anew by a load, but autoTuning only
// ever goes from on to off here, so a session that once had a correction does not get automatic
// tuning back.
TEST_F(ParameterLoad, CentTuningSetsThePresetAndSwitchesAutomaticTuningOff) {
    writeParams("detector_CentTuning 25\ndetector_KaraokeMode 1\n");
    ask(ParameterSource::File);
    {
        LoadedDetector detector(session, request);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(session.presetTuning, 0.25);
        EXPECT_EQ(detector.noteEnergies().tuningOffset(), 0.25);
        EXPECT_FALSE(session.autoTuning);
        EXPECT_TRUE(session.karaokeFold);
    }
    // A later load without the correction keeps automatic tuning off for the session.
    ask(ParameterSource::BuiltIn);
    LoadedDetector detector(session, request);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(session.presetTuning, 0.0);
    EXPECT_FALSE(session.autoTuning);
    EXPECT_FALSE(session.karaokeFold);
    // Another session is not touched by this one.
    SessionState other;
    EXPECT_TRUE(other.autoTuning);
}

// With a Default request and no file the store comes next. A successful read replaces the gathered
// rows by what the store holds, so the dump has one parameter, while the session still has
// built-in values for the rest.
TEST_F(ParameterLoad, StoreWithOnlyTheTuningIsTheSource) {
    store.texts["detector_CentTuning"] = "10";
    ask(ParameterSource::Default);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::Registry);
    EXPECT_EQ(dump(loader), "\nParameters: BEGIN After Initialization\n"
                            "Parameter source: registry\n"
                            "Parameter detector_CentTuning = 10\n"
                            "\nParameters: END After Initialization\n");
    EXPECT_DOUBLE_EQ(session.presetTuning, 0.1);
    EXPECT_FALSE(session.autoTuning);
    for (size_t i = 0; i < parameterDefinitions.size(); ++i) {
        if (std::string(parameterDefinitions[i].name) != "detector_CentTuning") {
            EXPECT_EQ(session.parameters[static_cast<Param>(i)], parameterDefinitions[i].builtIn)
                << parameterDefinitions[i].name;
        }
    }
}

// An empty store can be read, which clears the gathered rows, but it supplies nothing, so the
// source ends as built-in. Saving then writes that empty list: one write is counted and no text is
// stored.
TEST_F(ParameterLoad, EmptyStoreGivesBuiltInsAndSavesNothing) {
    request.save = true;
    ask(ParameterSource::Default);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::BuiltIn);
    EXPECT_TRUE(loader.values().empty());
    EXPECT_EQ(dump(loader), builtInDump); // the dump refills the emptied map
    EXPECT_EQ(loader.values().size(), 21u);
    EXPECT_EQ(store.writes, 1);
    EXPECT_TRUE(store.texts.empty());
}

// Values pass through the store as text and come back in single precision. 0.6 is saved, read as a
// float and widened to 0.60000002384185791, so a run from the store is close to the built-in run
// but not bit for bit equal to it.
TEST_F(ParameterLoad, BuiltInSaveWritesTextValuesThatReadBackInSinglePrecision) {
    request.save = true;
    ask(ParameterSource::BuiltIn);
    ParameterLoader(session, request).load(44100);
    EXPECT_EQ(store.texts.size(), 21u);
    EXPECT_EQ(store.texts["midiref_NoteKeyBias"], "0.266667");
    EXPECT_EQ(store.texts["paramfile_SampleWindowSize"], "766.667");
    EXPECT_EQ(store.texts["detector_SamplesPerBuffer"], "20000");
    EXPECT_EQ(store.texts["chordmap_ChordTransitionFactor"], "3");

    request.save = false;
    ask(ParameterSource::Registry);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::Registry);
    EXPECT_EQ(loader.values().size(), 21u);
    EXPECT_EQ(loader.values().at("midiref_AgeFactor"), 0.60000002384185791);
    EXPECT_EQ(value(Param::midiref_AgeFactor), static_cast<double>(0.6f));
    EXPECT_EQ(value(Param::midiref_NoteKeyBias), static_cast<double>(0.266667f));
    EXPECT_EQ(store.writes, 1);
}

// Saving applies to values from a file, unknown names included, but is skipped when the store
// itself was the source.
TEST_F(ParameterLoad, FileValuesAreSavedWhenAskedAndTheStoreIsNotSavedOverItself) {
    writeParams("midiref_AgeFactor 0.5\nzz_Extra 7\n");
    request.save = true;
    ask(ParameterSource::Default);
    {
        ParameterLoader loader(session, request);
        loader.load(44100);
        EXPECT_EQ(loader.source(), ParameterSource::File);
    }
    EXPECT_EQ(store.texts["midiref_AgeFactor"], "0.5");
    EXPECT_EQ(store.texts["zz_Extra"], "7");

    fs::remove(folder / "detect.params");
    // A value that differs from the file's 7 tells a fresh read of the store from a leftover of
    // the first load.
    store.texts["zz_Extra"] = "8";
    const int writes = store.writes;
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::Registry);
    EXPECT_EQ(loader.values().at("zz_Extra"), 8.0);
    EXPECT_EQ(store.texts["zz_Extra"], "8");
    EXPECT_EQ(store.writes, writes);
}

// A File request falls straight back to the built-in values. The store is filled here so that a
// wrong turn to it would show as 0.1.
TEST_F(ParameterLoad, FileRequestWithoutAFileDoesNotAskTheStore) {
    store.texts["midiref_AgeFactor"] = "0.1";
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::BuiltIn);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.6);
    EXPECT_EQ(loader.values().size(), 21u);
    EXPECT_EQ(store.reads, 0);
}

// Under a Default request the file comes before the store. A folder of that name counts as no
// file, so the load goes on to the store instead of failing or taking an empty file as its source.
TEST_F(ParameterLoad, FileIsPreferredAndAFolderNamedLikeItIsPassedOver) {
    store.texts["midiref_AgeFactor"] = "0.1";
    writeParams("midiref_AgeFactor 0.3\n");
    ask(ParameterSource::Default);
    {
        ParameterLoader loader(session, request);
        loader.load(44100);
        EXPECT_EQ(loader.source(), ParameterSource::File);
        EXPECT_EQ(value(Param::midiref_AgeFactor), 0.3);
    }
    fs::remove(folder / "detect.params");
    fs::create_directory(folder / "detect.params");
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::Registry);
    EXPECT_EQ(value(Param::midiref_AgeFactor), static_cast<double>(0.1f));
}

// A text that is no number is skipped and reading goes on with the next entry, unlike an overlong
// one, which ends the reading. The skipped parameter keeps its built-in value in the session and
// is missing from the gathered map.
TEST_F(ParameterLoad, RegistryRequestIgnoresTheFileAndUnreadableStoreValues) {
    writeParams("midiref_AgeFactor 0.3\n");
    store.texts["midiref_AgeFactor"] = "not a number";
    store.texts["midiref_BassBiasExp"] = "2";
    ask(ParameterSource::Registry);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::Registry);
    EXPECT_EQ(loader.values().size(), 1u);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.6);
    EXPECT_EQ(value(Param::midiref_BassBiasExp), 2.0);
}

// A name or text that is too long ends the reading without failing it: what came before is kept
// and the store is still the source. The limit for texts is in bytes at two a character, so 49
// characters and the NUL make 100 and pass, and 50 make 102 and do not.
TEST_F(ParameterLoad, StoreReadingStopsAtATooLongNameOrText) {
    store.texts["a_First"] = "1";
    store.texts["b_" + std::string(97, 'n')] = "2"; // 99 characters: still read
    store.texts["c_" + std::string(98, 'n')] = "3"; // 100: the reading stops here
    store.texts["d_Last"] = "4";
    ask(ParameterSource::Registry);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.values().size(), 2u);
    EXPECT_EQ(loader.values().count("d_Last"), 0u);
    store.texts.clear();
    store.texts["a_First"] = "1";
    store.texts["b_Long"] = "1" + std::string(48, '0'); // 49 characters and the NUL: 100 bytes
    store.texts["c_Longer"] = "1" + std::string(49, '0');
    store.texts["d_Last"] = "4";
    loader.load(44100);
    // The same loader ran twice. Were the earlier entries kept, the 99-character name would make
    // it three, so a successful store read starts from an empty map.
    EXPECT_EQ(loader.values().size(), 2u);
    EXPECT_EQ(loader.values().count("b_Long"), 1u);
}

// A missing store and one that fails both come down to false from the single steps and to built-in
// values from a load. Asking to save makes no difference: a write that cannot be done does not
// stop the load.
TEST_F(ParameterLoad, WithoutAStoreTheStoreCannotBeReadNorWritten) {
    session.store = nullptr;
    request.save = true;
    ask(ParameterSource::Registry);
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::BuiltIn);
    EXPECT_EQ(loader.values().size(), 21u) << "an unreadable store leaves the built-in values gathered";
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.6);
    EXPECT_FALSE(loader.readStore());
    EXPECT_FALSE(loader.writeStore());
    EXPECT_EQ(dump(loader), builtInDump);

    // A store that fails reads the same way and reports its failed write.
    session.store = &store;
    store.readable = false;
    store.writable = false;
    store.texts["midiref_AgeFactor"] = "0.1";
    ParameterLoader failing(session, request);
    failing.load(44100);
    EXPECT_EQ(failing.source(), ParameterSource::BuiltIn);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.6);
    EXPECT_EQ(store.reads, 1);
    // The source was built-in, so the save was tried once and its failure passed over by load.
    // Calling writeStore directly is how a caller learns of it.
    EXPECT_EQ(store.writes, 1);
    EXPECT_FALSE(failing.writeStore());
}

// The session's parameters are reset before a source is applied. A name that has gone from the
// file returns to 0.75 instead of keeping the 0.5 of the load before.
TEST_F(ParameterLoad, EveryLoadStartsFromTheBuiltInValues) {
    writeParams("midiref_AgeFactor 0.3\nchordmap_ToneLossFactor 0.5\n");
    ask(ParameterSource::File);
    {
        ParameterLoader loader(session, request);
        loader.load(44100);
        EXPECT_EQ(value(Param::chordmap_ToneLossFactor), 0.5);
    }
    writeParams("midiref_AgeFactor 0.4\n");
    ParameterLoader loader(session, request);
    loader.load(44100);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.4);
    EXPECT_EQ(value(Param::chordmap_ToneLossFactor), 0.75);
}

TEST_F(ParameterLoad, ALaterLoadOfTheSameLoaderKeepsWhatItGathered) {
    writeParams("zz_Extra 7\nmidiref_AgeFactor 0.3\n");
    ask(ParameterSource::File);
    ParameterLoader loader(session, request);
    loader.load(44100);
    // The 21 table rows and zz_Extra.
    ASSERT_EQ(loader.values().size(), 22u);
    // The gathered map is added to, not replaced: names of the earlier file stay in it,
    // the table's rows go back to their built-in values.
    fs::remove(folder / "detect.params");
    loader.load(44100);
    EXPECT_EQ(loader.source(), ParameterSource::BuiltIn);
    EXPECT_EQ(loader.values().size(), 22u);
    EXPECT_EQ(loader.values().at("zz_Extra"), 7.0);
    EXPECT_EQ(loader.values().at("midiref_AgeFactor"), 0.6);
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.6);
}

// readFile, writeStore and readStore work on the gathered map alone. Before a load that map is
// empty and the source is Default; it is load that picks the source, so it still reads default
// after both reads.
TEST_F(ParameterLoad, TheSingleStepsOnTheirOwn) {
    ParameterLoader loader(session, request);
    EXPECT_TRUE(loader.values().empty());
    EXPECT_EQ(loader.source(), ParameterSource::Default);
    EXPECT_FALSE(loader.readFile((folder / "absent.params").string()));
    EXPECT_TRUE(loader.readFile(folder.write("one.params", "midiref_AgeFactor 0.2\n").string()));
    EXPECT_EQ(loader.values().size(), 1u);
    // Writes just what has been gathered, here the one value from the file, without filling in the
    // rest of the table.
    EXPECT_TRUE(loader.writeStore());
    EXPECT_EQ(store.texts["midiref_AgeFactor"], "0.2");
    store.texts["midiref_BassBiasExp"] = "3";
    EXPECT_TRUE(loader.readStore());
    EXPECT_EQ(loader.values().size(), 2u);
    EXPECT_EQ(loader.describeSource(), "Parameter source: default\n");
    EXPECT_EQ(value(Param::midiref_AgeFactor), 0.6) << "the steps apply nothing to the session";
}

} // namespace
