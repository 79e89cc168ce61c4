// The installed Debian host, vamp-simple-host, loading the library from the build: the
// chords plugin's stretches equal the command line's .lab report on the demo and on a
// synthesized progression, and every other plugin answers with the demo's results.
#include <cstdio>

#include "vamp_fixture.h"

using namespace vamptest;

namespace {

const fs::path simpleHost = "/usr/bin/vamp-simple-host";

class SimpleHost : public PluginFolder {
protected:
    void SetUp() override {
#ifdef TONALYX_SANITIZED
        GTEST_SKIP() << "the plugin is built with ASan and UBSan here, whose run time an unsanitized host "
                        "does not load; the in-process host test loads it instead";
#endif
        if (!fs::exists(simpleHost))
            GTEST_SKIP() << simpleHost << " is missing (Debian package vamp-examples, scripts/setup.sh)";
        PluginFolder::SetUp();
    }

    // The host's text output of one plugin output ("start, duration: values label" lines).
    std::string hostOutput(const std::string& output, const fs::path& wav) const {
        const auto run =
            programtest::runProgram(simpleHost, {"tonalyx-vamp:" + output, wav.string()}, file("host.out"),
                                    file("host.err"), {"VAMP_PATH=" + pluginFolder.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }

    std::vector<Segment> hostChords(const fs::path& wav) const {
        std::vector<Segment> segments;
        std::istringstream in(hostOutput("chords:chords", wav));
        for (std::string line; std::getline(in, line);) {
            Segment s;
            double duration = 0.0;
            char label[128] = {};
            if (std::sscanf(line.c_str(), " %lf, %lf: %127s", &s.start, &duration, label) == 3) {
                s.end = s.start + duration;
                s.label = label;
                segments.push_back(s);
            }
        }
        return segments;
    }
};

} // namespace

TEST_F(SimpleHost, ChordsEqualTheCommandLinesLabReport) {
    struct Case {
        const char* name;
        fs::path wav;
        int rate;
    };
    const Case cases[] = {{"demo, 44100 Hz stereo", demo(), 44100},
                          {"progression, 22050 Hz mono", progression(22050, 1), 22050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Segment> plugin = hostChords(c.wav);
        const std::vector<Segment> cli = commandLineChords(c.wav, true);
        EXPECT_GE(cli.size(), 5u);
        expectSameChords(plugin, cli, audioSeconds(c.wav, c.rate), c.rate);
    }
}

TEST_F(SimpleHost, EveryPluginAnswersOnTheDemo) {
    const fs::path wav = demo();
    // The demo is in C major (the improved mode names the key with its mode); its last chord is C major.
    struct Case {
        const char* output;
        const char* expected;
    };
    const Case cases[] = {{"key:globalkey", "1 C major\n"},
                          {"key:localkey", "1 C major\n"},
                          {"key:keyscores", ""},
                          {"tuning:tuning", ""},
                          {"chroma:treble", ""},
                          {"chroma:bass", ""},
                          {"notes:weights", " C "},
                          {"notes:pitchclasses", ""}};
    for (const Case& c : cases) {
        const std::string out = hostOutput(c.output, wav);
        size_t lines = 0;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines += line.find(": ") != std::string::npos;
        EXPECT_GE(lines, 1u) << c.output << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.output << "\n" << out;
    }
}
