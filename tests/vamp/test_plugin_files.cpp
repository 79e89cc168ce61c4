// The files beside the library: rapper parses the .n3 description as Turtle, the
// description and the category file name every plugin and output the library has, and
// the install puts all three in the prefix's lib/vamp, where hosts find them.
#include <vamp-hostsdk/PluginLoader.h>

#include <cstdlib>

#include "vamp_fixture.h"

using namespace vamptest;
using Vamp::HostExt::PluginLoader;

namespace {

// Adds nothing to PluginFolder: the subclass only gives these tests a suite name of their own,
// while the folders and path helpers come from the base.
class PluginFiles : public PluginFolder {};

std::string textOf(const fs::path& path) {
    return programtest::fileText(path);
}

} // namespace

TEST_F(PluginFiles, RapperParsesTheDescription) {
    if (!fs::exists("/usr/bin/rapper"))
        GTEST_SKIP() << "rapper is missing (Debian package raptor2-utils, scripts/setup.sh)";
    // With -c rapper counts the triples and prints none, so its verdict comes on standard error,
    // which the checks below search as well as the exit code.
    const auto run = programtest::runProgram(
        "/usr/bin/rapper", {"-i", "turtle", "-c", (pluginFolder / "tonalyx-vamp.n3").string()},
        file("rapper.out"), file("rapper.err"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("returned"), std::string::npos) << run.err;
    // The first letter is left out so that both "Error" and "error" match.
    EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
}

TEST_F(PluginFiles, DescriptionAndCategoriesNameEveryPluginAndOutput) {
    ::setenv("VAMP_PATH", pluginFolder.c_str(), 1);
    PluginLoader& loader = *PluginLoader::getInstance();
    const std::string n3 = textOf(pluginFolder / "tonalyx-vamp.n3");
    const std::string cat = textOf(pluginFolder / "tonalyx-vamp.cat");
    int plugins = 0;
    for (const std::string& key : loader.listPlugins()) {
        // A search from the end limited to position 0 is a prefix test; plugins of other libraries
        // on the path are passed over.
        if (key.rfind("tonalyx-vamp:", 0) != 0)
            continue;
        ++plugins;
        // What follows the colon: "tonalyx-vamp:key" gives "key".
        const std::string id = key.substr(key.find(':') + 1);
        // The caller owns the loaded plugin. Flags of 0 ask the loader for no adapters around it.
        std::unique_ptr<Vamp::Plugin> plugin(loader.loadPlugin(key, 44100.0f, 0));
        ASSERT_TRUE(plugin) << key;
        EXPECT_NE(cat.find("vamp:" + key + "::"), std::string::npos) << key;
        EXPECT_NE(n3.find("plugbase:" + id + " a vamp:Plugin"), std::string::npos) << key;
        // The run of spaces is part of the text searched for, so realigning the description's
        // columns breaks this match.
        EXPECT_NE(n3.find("vamp:name             \"" + plugin->getName() + "\""), std::string::npos) << key;
        for (const auto& output : plugin->getOutputDescriptors())
            EXPECT_NE(n3.find("plugbase:" + id + "_output_" + output.identifier + " a"), std::string::npos)
                << key << ":" << output.identifier;
        for (const auto& parameter : plugin->getParameterDescriptors())
            EXPECT_NE(n3.find("plugbase:" + id + "_param_" + parameter.identifier + " a"), std::string::npos)
                << key << ":" << parameter.identifier;
    }
    // Without this count an empty plugin list would pass, as the loop would have checked nothing.
    EXPECT_EQ(plugins, 6);
}

TEST_F(PluginFiles, InstallPutsTheLibraryAndItsFilesInLibVamp) {
    const fs::path prefix = file("prefix");
    // Installs into a prefix inside the test's own folder, so the system's directories stay
    // untouched.
    const auto run = programtest::runProgram("/usr/bin/cmake",
                                             {"--install", TONALYX_BINARY_DIR, "--prefix", prefix.string()},
                                             file("install.out"), file("install.err"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"tonalyx-vamp.so", "tonalyx-vamp.cat", "tonalyx-vamp.n3"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "lib/vamp" / name)) << name;
    EXPECT_EQ(textOf(prefix / "lib/vamp/tonalyx-vamp.n3"), textOf(pluginFolder / "tonalyx-vamp.n3"));
}
