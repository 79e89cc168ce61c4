// The per-user parameter store on the settings file: the texts land as "name=text"
// lines of group [Parameters] in $XDG_CONFIG_HOME/Velmora/Tonalyx.conf and read back
// as they were written, in name order.
#include "platform/settings_parameter_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// The settings file location is fixed at the first use of the store in a process, so the
// configuration folder is moved before any test runs.
const fs::path configHome = [] {
    std::string pattern = (fs::temp_directory_path() / "tonalyx-settings-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    const fs::path folder = made ? fs::path(made) : fs::temp_directory_path();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
}();

// Removes the temporary configuration folder when the test program ends.
struct ConfigHomeRemoval {
    ~ConfigHomeRemoval() {
        std::error_code error;
        if (configHome.filename().string().rfind("tonalyx-settings-", 0) == 0)
            fs::remove_all(configHome, error);
    }
} configHomeRemoval;

const fs::path settingsFile = configHome / "Velmora" / "Tonalyx.conf";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SettingsParameterStore, TextsGoToTheParametersGroupAndReadBackInNameOrder) {
    SettingsParameterStore store;
    const std::vector<ParameterStore::StoredValue> written = {{"midiref_NoteKeyBias", "0.266667"},
                                                              {"paramfile_SampleWindowSize", "766.667"},
                                                              {"detector_SamplesPerBuffer", "20000"},
                                                              {"chordmap_ChordTransitionFactor", "3"}};
    ASSERT_TRUE(store.writeValues(written));
    const std::string file = readText(settingsFile);
    EXPECT_NE(file.find("[Parameters]"), std::string::npos) << file;
    EXPECT_NE(file.find("midiref_NoteKeyBias=0.266667\n"), std::string::npos) << file;
    EXPECT_NE(file.find("paramfile_SampleWindowSize=766.667\n"), std::string::npos);
    EXPECT_NE(file.find("detector_SamplesPerBuffer=20000\n"), std::string::npos);
    EXPECT_NE(file.find("chordmap_ChordTransitionFactor=3\n"), std::string::npos);

    std::vector<ParameterStore::StoredValue> read = {{"left", "over"}};
    ASSERT_TRUE(store.readValues(read));
    const std::vector<ParameterStore::StoredValue> expected = {{"chordmap_ChordTransitionFactor", "3"},
                                                               {"detector_SamplesPerBuffer", "20000"},
                                                               {"midiref_NoteKeyBias", "0.266667"},
                                                               {"paramfile_SampleWindowSize", "766.667"}};
    EXPECT_EQ(read, expected);

    // A later write replaces the texts it names and keeps the others.
    ASSERT_TRUE(store.writeValues({{"midiref_NoteKeyBias", "0.5"}, {"zz_Extra", "8"}}));
    ASSERT_TRUE(store.readValues(read));
    EXPECT_EQ(read.size(), 5u);
    EXPECT_EQ(read[2], (ParameterStore::StoredValue{"midiref_NoteKeyBias", "0.5"}));
    EXPECT_EQ(read[4], (ParameterStore::StoredValue{"zz_Extra", "8"}));
    EXPECT_NE(readText(settingsFile).find("zz_Extra=8\n"), std::string::npos);
}

} // namespace
