// Parameter loading: the table, every parameter-file line form, the sources and their
// order, sample-rate rescaling, the derived settings, the dump text and the round trip
// through the real per-user settings file (in a temporary configuration folder).
#include "engine/detector.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run/run_options.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// The settings file location is fixed at the first use of the store in a process, so the
// configuration folder is moved before any test runs.
const fs::path configHome = [] {
    char pattern[] = "/tmp/tonalyx-params-XXXXXX";
    const char* made = mkdtemp(pattern);
    const fs::path folder = made ? fs::path(made) : fs::temp_directory_path();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
}();

const fs::path settingsFile = configHome / "Velmora" / "Tonalyx.conf";

// Removes the temporary configuration folder when the test program ends.
struct ConfigHomeRemoval {
    ~ConfigHomeRemoval() {
        std::error_code error;
        if (configHome.string().rfind("/tmp/tonalyx-params-", 0) == 0)
            fs::remove_all(configHome, error);
    }
} configHomeRemoval;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void clearStore() {
    QSettings settings("Velmora", "Tonalyx");
    settings.remove("Parameters");
    settings.sync();
}

void storeText(const char* name, const char* text) {
    QSettings settings("Velmora", "Tonalyx");
    settings.setValue(QString("Parameters/") + name, QString(text));
    settings.sync();
}

class ParameterLoad : public ::testing::Test {
protected:
    void SetUp() override {
        clearStore();
        folder = configHome / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        options.workFolder = folder.string();
        autoTuning = true;
        blockSizeSetting = 20000;
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder, error);
        clearStore();
        autoTuning = true;
        blockSizeSetting = 20000;
        resetParameterValues();
        karaokeFold = false;
        presetTuning = 0;
    }

    void writeParams(const std::string& text, const std::string& name = "detect.params") {
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
    }

    void request(ParameterSource source) { options.paramSource = static_cast<int32_t>(source); }

    std::string dump(Detector& detector, const std::string& title = "After Initialization") {
        FILE* stream = std::tmpfile();
        detector.traceStream = stream;
        detector.dumpParameters(title);
        detector.traceStream = nullptr;
        std::string text;
        std::rewind(stream);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
            text.append(buffer, got);
        std::fclose(stream);
        return text;
    }

    fs::path folder;
    RunOptions options;
};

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

TEST(ParameterTable, RowsInOrderWithTheirLiterals) {
    struct Row {
        const char* name;
        double builtIn;
        bool scale;
    };
    const Row rows[] = {{"midiref_AgeFactor", 0.6, true},
                        {"midiref_BassBiasExp", 1.0, false},
                        {"midiref_NoteKeyBias", 0.266667, false},
                        {"keydetector_KeyDetectRewardExp", 1.2, false},
                        {"keydetector_KeyHistoryRewardFactor", 0, true},
                        {"keydetector_KeyRelatedBoostFactor", 0.1, false},
                        {"keydetector_NoteHistoryAgeFactor", 0.25, true},
                        {"keydetector_DetectThreshhold", 0, false},
                        {"keydetector_HistoryWeight", 0.666667, false},
                        {"chord_ToneWeightBoostFactor", 0.3, false},
                        {"chordmap_ToneLossFactor", 0.75, false},
                        {"chordmap_ToneOverweightExp", 1.0, false},
                        {"chordmap_PrevScoreBias", 0.3, true},
                        {"chordmap_KeyTonesFactor", 0, false},
                        {"chordmap_ChordRoleFactor", 1.2, false},
                        {"chordmap_ChordTransitionFactor", 3.0, false},
                        {"chordmap_MinimumToneWeight", 0, false},
                        {"detector_CentTuning", 0, false},
                        {"detector_SamplesPerBuffer", 20000, false},
                        {"detector_KaraokeMode", 0, false},
                        {"paramfile_SampleWindowSize", 766.667, false}};
    ASSERT_EQ(std::size(rows), parameterTable.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(parameterTable[i].name, rows[i].name);
        EXPECT_EQ(parameterTable[i].builtIn, rows[i].builtIn) << rows[i].name;
        EXPECT_EQ(parameterTable[i].scaleByRate, rows[i].scale) << rows[i].name;
    }
    EXPECT_STREQ(parameterTable[static_cast<int>(Param::paramfile_SampleWindowSize)].name,
                 "paramfile_SampleWindowSize");
}

struct LineCase {
    const char* text;
    bool sets;
    double value;
};

class ParameterFileLine : public ParameterLoad, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ParameterFileLine, SetsOrIgnores) {
    const LineCase& c = GetParam();
    writeParams(c.text);
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::File);
    EXPECT_EQ(detector.parameterMap.size(), 21u);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), c.sets ? c.value : 0.6) << c.text;
}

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

TEST_F(ParameterLoad, LongLineIsContinuedAsANewLine) {
    // The first read takes 1997 characters; the rest of the line reads as a line of its own.
    writeParams(std::string(1997, ' ') + "midiref_AgeFactor 0.5\n" + "midiref_BassBiasExp 2" +
                std::string(1950, ' ') + "midiref_NoteKeyBias 0.125\n");
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), 0.5);
    EXPECT_EQ(paramValue(Param::midiref_BassBiasExp), 2.0);
    EXPECT_EQ(paramValue(Param::midiref_NoteKeyBias), 0.266667);
}

TEST_F(ParameterLoad, NamesBeyondTheBufferAreIgnored) {
    writeParams(std::string(199, 'a') + " 1\n" + std::string(200, 'b') + " 2\n");
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterMap.count(std::string(199, 'a')), 1u);
    EXPECT_EQ(detector.parameterMap.count(std::string(200, 'b')), 0u);
}

TEST_F(ParameterLoad, BuiltInDumpIsExact) {
    request(ParameterSource::BuiltIn);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::BuiltIn);
    EXPECT_EQ(dump(detector), builtInDump);
    detector.traceStream = nullptr;
    detector.dumpParameters("nothing"); // no stream: nothing written, no failure
}

TEST_F(ParameterLoad, CommentOnlyFileIsTheSourceWithBuiltInValues) {
    writeParams("# only comments\n\n// and blank lines\r\n");
    request(ParameterSource::Default);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::File);
    std::string expected = builtInDump;
    expected.replace(expected.find("built-in"), 8, "file (\"detect.params\")");
    EXPECT_EQ(dump(detector), expected);
    for (const ParameterDefinition& row : parameterTable)
        EXPECT_EQ(row.value, row.builtIn) << row.name;
}

TEST_F(ParameterLoad, FileNameFromTheRunOptionsAndUnknownNames) {
    options.paramFile = "mine.params";
    writeParams("midiref_AgeFactor 0.5\nzz_Unknown 4\nAAA_First 1\n", "mine.params");
    request(ParameterSource::File);
    Detector detector(&options);
    EXPECT_EQ(detector.parameterFileName, "mine.params");
    detector.setUp(44100, 2, 16);
    const std::string text = dump(detector, "T");
    EXPECT_NE(text.find("Parameter source: file (\"mine.params\")\n"), std::string::npos);
    EXPECT_NE(text.find("\nParameter AAA_First = 1\nParameter chord_ToneWeightBoostFactor = 0.3\n"),
              std::string::npos);
    EXPECT_NE(text.find("Parameter paramfile_SampleWindowSize = 766.667\nParameter zz_Unknown = 4\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(0, 21), "\nParameters: BEGIN T\n");
    EXPECT_EQ(detector.parameterMap.size(), 23u);
}

TEST_F(ParameterLoad, ValuesPerRateAreRescaledButDumpedAsGiven) {
    writeParams("midiref_AgeFactor=0.5\n");
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(48000, 2, 16);
    EXPECT_DOUBLE_EQ(paramValue(Param::midiref_AgeFactor), 0.459375);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), 0.5 / (48000 / 44100.0));
    EXPECT_NE(dump(detector).find("Parameter midiref_AgeFactor = 0.5\n"), std::string::npos);
}

struct RateCase {
    int rate;
    double ageFactor;
    double historyAge;
};

class BuiltInRescaling : public ParameterLoad, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BuiltInRescaling, ScalesOnlyTheMarkedRows) {
    request(ParameterSource::BuiltIn);
    Detector detector(&options);
    detector.setUp(GetParam().rate, 1, 16);
    EXPECT_DOUBLE_EQ(paramValue(Param::midiref_AgeFactor), GetParam().ageFactor);
    EXPECT_DOUBLE_EQ(paramValue(Param::keydetector_NoteHistoryAgeFactor), GetParam().historyAge);
    EXPECT_EQ(paramValue(Param::midiref_BassBiasExp), 1.0);
    EXPECT_EQ(paramValue(Param::detector_SamplesPerBuffer), 20000);
}

INSTANTIATE_TEST_SUITE_P(Rates, BuiltInRescaling,
                         ::testing::Values(RateCase{44100, 0.6, 0.25}, RateCase{48000, 0.55125, 0.2296875},
                                           RateCase{22050, 1.2, 0.5}));

struct LengthCase {
    const char* value;
    int32_t setting;
    int32_t n;
};

class SamplesPerBuffer : public ParameterLoad, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(SamplesPerBuffer, GivesTheBlockLength) {
    writeParams(std::string("detector_SamplesPerBuffer ") + GetParam().value + "\n");
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(blockSizeSetting, GetParam().setting) << GetParam().value;
    EXPECT_EQ(detector.fftLength, GetParam().n) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, SamplesPerBuffer,
                         ::testing::Values(LengthCase{"20000", 16384, 16384}, LengthCase{"1500", 1024, 1024},
                                           LengthCase{"100000", 65536, 65536}, LengthCase{"2048", 2048, 2048},
                                           LengthCase{"2047", 1024, 1024}, LengthCase{"2048.9", 2048, 2048},
                                           LengthCase{"1024", 20000, 16384}, LengthCase{"512", 20000, 16384},
                                           LengthCase{"-3", 20000, 16384}, LengthCase{"5000", 4096, 4096},
                                           LengthCase{"1073741824", 20000, 16384}));

TEST_F(ParameterLoad, FiveThousandGivesShortBlocks) {
    writeParams("detector_SamplesPerBuffer 5000\n");
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.fftLength, 4096);
    EXPECT_EQ(detector.binWidth, 10.7666015625);
    EXPECT_EQ(detector.bitsPerSample * detector.channels / 8 * detector.fftLength, 16384);
}

TEST_F(ParameterLoad, EarlierLengthStaysWhenALoadFindsNone) {
    writeParams("detector_SamplesPerBuffer 2048\n");
    request(ParameterSource::File);
    {
        Detector detector(&options);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(detector.fftLength, 2048);
    }
    // The store supplies only the tuning: the length request of the earlier load stays.
    fs::remove(folder / "detect.params");
    storeText("detector_CentTuning", "0");
    request(ParameterSource::Registry);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::Registry);
    EXPECT_EQ(blockSizeSetting, 2048);
    EXPECT_EQ(detector.fftLength, 2048);
}

TEST_F(ParameterLoad, CentTuningSetsThePresetAndSwitchesAutomaticTuningOff) {
    writeParams("detector_CentTuning 25\ndetector_KaraokeMode 1\n");
    request(ParameterSource::File);
    {
        Detector detector(&options);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(presetTuning, 0.25);
        EXPECT_EQ(detector.tuningOffset, 0.25);
        EXPECT_FALSE(autoTuning);
        EXPECT_TRUE(karaokeFold);
    }
    // A later load without the correction keeps automatic tuning off for the process.
    request(ParameterSource::BuiltIn);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(presetTuning, 0.0);
    EXPECT_FALSE(autoTuning);
    EXPECT_FALSE(karaokeFold);
}

TEST_F(ParameterLoad, StoreWithOnlyTheTuningIsTheSource) {
    storeText("detector_CentTuning", "10");
    request(ParameterSource::Default);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::Registry);
    EXPECT_EQ(dump(detector), "\nParameters: BEGIN After Initialization\n"
                              "Parameter source: registry\n"
                              "Parameter detector_CentTuning = 10\n"
                              "\nParameters: END After Initialization\n");
    EXPECT_DOUBLE_EQ(presetTuning, 0.1);
    EXPECT_FALSE(autoTuning);
    for (const ParameterDefinition& row : parameterTable) {
        if (std::string(row.name) != "detector_CentTuning") {
            EXPECT_EQ(row.value, row.builtIn) << row.name;
        }
    }
}

TEST_F(ParameterLoad, EmptyStoreGivesBuiltInsAndSavesNothing) {
    options.saveParams = true;
    request(ParameterSource::Default);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::BuiltIn);
    EXPECT_TRUE(detector.parameterMap.empty());
    EXPECT_EQ(dump(detector), builtInDump); // the dump refills the emptied map
    EXPECT_EQ(detector.parameterMap.size(), 21u);
    EXPECT_EQ(readText(settingsFile).find("midiref_AgeFactor"), std::string::npos);
}

TEST_F(ParameterLoad, BuiltInSaveWritesTextValuesThatReadBackInSinglePrecision) {
    options.saveParams = true;
    request(ParameterSource::BuiltIn);
    {
        Detector detector(&options);
        detector.setUp(44100, 2, 16);
    }
    const std::string file = readText(settingsFile);
    EXPECT_NE(file.find("[Parameters]"), std::string::npos);
    EXPECT_NE(file.find("midiref_NoteKeyBias=0.266667\n"), std::string::npos) << file;
    EXPECT_NE(file.find("paramfile_SampleWindowSize=766.667\n"), std::string::npos);
    EXPECT_NE(file.find("detector_SamplesPerBuffer=20000\n"), std::string::npos);
    EXPECT_NE(file.find("chordmap_ChordTransitionFactor=3\n"), std::string::npos);

    options.saveParams = false;
    request(ParameterSource::Registry);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::Registry);
    EXPECT_EQ(detector.parameterMap.size(), 21u);
    EXPECT_EQ(detector.parameterMap.at("midiref_AgeFactor"), 0.60000002384185791);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), static_cast<double>(0.6f));
    EXPECT_EQ(paramValue(Param::midiref_NoteKeyBias), static_cast<double>(0.266667f));
}

TEST_F(ParameterLoad, FileValuesAreSavedWhenAskedAndTheStoreIsNotSavedOverItself) {
    writeParams("midiref_AgeFactor 0.5\nzz_Extra 7\n");
    options.saveParams = true;
    request(ParameterSource::Default);
    {
        Detector detector(&options);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(detector.parameterSource, ParameterSource::File);
    }
    std::string file = readText(settingsFile);
    EXPECT_NE(file.find("midiref_AgeFactor=0.5\n"), std::string::npos);
    EXPECT_NE(file.find("zz_Extra=7\n"), std::string::npos);

    fs::remove(folder / "detect.params");
    storeText("zz_Extra", "8");
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::Registry);
    EXPECT_EQ(detector.parameterMap.at("zz_Extra"), 8.0);
    EXPECT_NE(readText(settingsFile).find("zz_Extra=8\n"), std::string::npos);
}

TEST_F(ParameterLoad, FileRequestWithoutAFileDoesNotAskTheStore) {
    storeText("midiref_AgeFactor", "0.1");
    request(ParameterSource::File);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::BuiltIn);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), 0.6);
    EXPECT_EQ(detector.parameterMap.size(), 21u);
}

TEST_F(ParameterLoad, FileIsPreferredAndAFolderNamedLikeItIsPassedOver) {
    storeText("midiref_AgeFactor", "0.1");
    writeParams("midiref_AgeFactor 0.3\n");
    request(ParameterSource::Default);
    {
        Detector detector(&options);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(detector.parameterSource, ParameterSource::File);
        EXPECT_EQ(paramValue(Param::midiref_AgeFactor), 0.3);
    }
    fs::remove(folder / "detect.params");
    fs::create_directory(folder / "detect.params");
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::Registry);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), static_cast<double>(0.1f));
}

TEST_F(ParameterLoad, RegistryRequestIgnoresTheFileAndUnreadableStoreValues) {
    writeParams("midiref_AgeFactor 0.3\n");
    storeText("midiref_AgeFactor", "not a number");
    storeText("midiref_BassBiasExp", "2");
    request(ParameterSource::Registry);
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.parameterSource, ParameterSource::Registry);
    EXPECT_EQ(detector.parameterMap.size(), 1u);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), 0.6);
    EXPECT_EQ(paramValue(Param::midiref_BassBiasExp), 2.0);
}

TEST_F(ParameterLoad, EveryLoadStartsFromTheBuiltInValues) {
    writeParams("midiref_AgeFactor 0.3\nchordmap_ToneLossFactor 0.5\n");
    request(ParameterSource::File);
    {
        Detector detector(&options);
        detector.setUp(44100, 2, 16);
        EXPECT_EQ(paramValue(Param::chordmap_ToneLossFactor), 0.5);
    }
    writeParams("midiref_AgeFactor 0.4\n");
    Detector detector(&options);
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(paramValue(Param::midiref_AgeFactor), 0.4);
    EXPECT_EQ(paramValue(Param::chordmap_ToneLossFactor), 0.75);
}

TEST(ParameterText, NumbersIgnoreTheUserLocale) {
    EXPECT_EQ(formatParameterValue(0.266667), "0.266667");
    EXPECT_EQ(formatParameterValue(766.667), "766.667");
    EXPECT_EQ(formatParameterValue(20000), "20000");
    EXPECT_EQ(formatParameterValue(1234567), "1.23457e+06");
    double value = 0;
    EXPECT_TRUE(scanStoredValue("0.6", value));
    EXPECT_EQ(value, 0.60000002384185791);
    EXPECT_FALSE(scanStoredValue("", value));
    EXPECT_FALSE(scanStoredValue("abc", value));
}

} // namespace
