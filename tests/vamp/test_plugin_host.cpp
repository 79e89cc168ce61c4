// Our own host on the Vamp host SDK, loading the built library in this process (so also
// in a sanitizer build): the mode and the other parameters as a host sets them, with the
// same chords as the command line given the same values; a refused value or a step
// longer than the block refused at initialise with a clear text; other block and step
// sizes giving the same results; every output of every plugin on a short file.
#include <vamp-hostsdk/PluginLoader.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "run/beat_file.h"
#include "support/beat_pieces.h"
#include "vamp_fixture.h"

using namespace vamptest;
using Vamp::Plugin;
using Vamp::RealTime;
using Vamp::HostExt::PluginLoader;

namespace {

// The setenv sits in the static's initialiser, so whoever gets the loader from here has the path
// already set. The loader is the SDK's singleton: callers borrow it and must not delete it.
Vamp::HostExt::PluginLoader& loader() {
    // Set before the loader reads the path, once for the process.
    static PluginLoader* instance = [] {
        ::setenv("VAMP_PATH", pluginFolder.c_str(), 1);
        return PluginLoader::getInstance();
    }();
    return *instance;
}

// A whole recording in memory, split by channel. The channels are taken to be equally long: feed()
// reads the length from the first one alone.
struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> samples; // per channel, the sample over 32768
};

// Reads the whole data chunk at once and then separates the channels. The order of calls matters:
// opening fills in the format, and finding the data chunk gives the size the buffer is made with.
// The EXPECTs record a failure without stopping, so the caller still gets an Audio back.
Audio readAudio(const fs::path& wav) {
    Audio audio;
    tonalyx::WaveReadState state;
    tonalyx::WaveFormatRecord record;
    EXPECT_EQ(tonalyx::openWaveFile(wav, state, record), 0);
    EXPECT_EQ(tonalyx::findDataChunk(state), 0);
    audio.rate = static_cast<int>(record.format.samplesPerSec);
    audio.channels = record.format.channels;
    EXPECT_EQ(record.format.bitsPerSample, 16);
    std::vector<uint8_t> bytes(state.dataChunk.size);
    uint32_t got = 0;
    EXPECT_EQ(tonalyx::readWaveData(state, static_cast<uint32_t>(bytes.size()), bytes.data(), got), 0);
    tonalyx::closeWaveFile(state);
    audio.samples.assign(static_cast<size_t>(audio.channels), {});
    // Two bytes a sample; an odd byte at the end is ignored. Samples go round the channels: in
    // stereo, bytes 4 and 5 are sample 2, and 2 % 2 puts it in channel 0 again.
    for (size_t i = 0; i + 1 < got; i += 2) {
        // Low byte first. The cast restores the sign: bytes 0x9d and 0xff make 65437, which
        // becomes -99. Dividing by 32768 loses nothing, as a float holds any 16-bit value over a
        // power of two exactly.
        const auto value = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
        audio.samples[(i / 2) % static_cast<size_t>(audio.channels)].push_back(value / 32768.0f);
    }
    return audio;
}

// What a test asks of a run. Parameters not named here keep the plugin's defaults, so an empty
// request is the plugin as a host first finds it.
struct Request {
    std::map<std::string, float> parameters;
    size_t block = 0; // 0: the plugin's preferred
    size_t step = 0;
};

// Everything a run leaves for the checks. The features are keyed by output index and joined over
// all process calls; after a refused initialise they stay empty, while the error text and the
// output descriptors are still filled in.
struct Outcome {
    bool initialised = false;
    std::string err; // what the plugin wrote to standard error
    Plugin::OutputList outputs;
    std::map<int, Plugin::FeatureList> features;
    size_t preferredBlock = 0;
    size_t preferredStep = 0;
};

// A failed load is recorded as a test failure but still returns null, so callers must check the
// pointer before using it.
std::unique_ptr<Plugin> load(const std::string& key, float rate) {
    std::unique_ptr<Plugin> plugin(loader().loadPlugin(key, rate, 0));
    EXPECT_TRUE(plugin) << key << " does not load from " << pluginFolder;
    return plugin;
}

// Runs one plugin over the audio as a host does: blocks of the block size every step,
// the last ones padded with silence, until a step starts at or after the end.
void feed(Plugin& plugin, const Audio& audio, size_t block, size_t step, Outcome& outcome) {
    const size_t frames = audio.samples[0].size();
    std::vector<std::vector<float>> buffers(static_cast<size_t>(audio.channels), std::vector<float>(block));
    // These pointers are taken once and passed to every process call. That holds because the
    // buffers are only overwritten below, never resized.
    std::vector<const float*> pointers;
    for (const auto& b : buffers)
        pointers.push_back(b.data());
    // Each call hands over only its own features, so they are appended per output in the order
    // they arrive.
    const auto take = [&outcome](const Plugin::FeatureSet& set) {
        for (const auto& [output, list] : set)
            outcome.features[output].insert(outcome.features[output].end(), list.begin(), list.end());
    };
    // With 10000 frames and a step of 4096 the blocks start at 0, 4096 and 8192; in a 4096 block
    // the last has 1808 real samples and then zeros. A step below the block size makes
    // neighbouring blocks overlap.
    for (size_t start = 0; start < frames; start += step) {
        for (size_t c = 0; c < buffers.size(); ++c)
            for (size_t i = 0; i < block; ++i)
                buffers[c][i] = start + i < frames ? audio.samples[c][start + i] : 0.0f;
        // The timestamp is that of the block's first frame, as the Vamp interface expects for
        // time-domain input.
        take(plugin.process(pointers.data(), RealTime::frame2RealTime(static_cast<long>(start), audio.rate)));
    }
    // Called once, after the last block: results the plugin holds back until the end come out
    // here.
    take(plugin.getRemainingFeatures());
}

// Takes a plugin through a host's whole sequence: load, set parameters, ask for sizes, initialise,
// read the outputs, feed. A refusal at initialise skips only the feeding, so tests of refusals use
// the same path. Failing to load returns an Outcome with nothing set.
Outcome runPlugin(const std::string& key, const Audio& audio, const Request& request = {}) {
    Outcome outcome;
    std::unique_ptr<Plugin> plugin = load(key, static_cast<float>(audio.rate));
    if (!plugin)
        return outcome;
    for (const auto& [name, value] : request.parameters)
        plugin->setParameter(name, value);
    // Asked only after the parameters are set, since they change the answer: in mode 1,
    // detector_SamplesPerBuffer at 9000 makes the preferred block 8192 instead of 16384.
    outcome.preferredBlock = plugin->getPreferredBlockSize();
    outcome.preferredStep = plugin->getPreferredStepSize();
    const size_t block = request.block != 0 ? request.block : outcome.preferredBlock;
    const size_t step = request.step != 0 ? request.step : outcome.preferredStep;
    ::testing::internal::CaptureStderr();
    // The interface takes the step before the block, the reverse of the order in Request. Standard
    // error is captured around this call alone, so the text belongs to the refusal and not to
    // later processing.
    outcome.initialised = plugin->initialise(static_cast<size_t>(audio.channels), step, block);
    outcome.err = ::testing::internal::GetCapturedStderr();
    // Read after initialise, when the parameters and the sizes are settled.
    outcome.outputs = plugin->getOutputDescriptors();
    if (outcome.initialised)
        feed(*plugin, audio, block, step, outcome);
    return outcome;
}

// Turns the features of output 0 into the segments the command line's report is compared as. No
// features for that output gives an empty vector, which the callers' size checks then catch.
std::vector<Segment> chordsOf(const Outcome& outcome) {
    std::vector<Segment> segments;
    const auto found = outcome.features.find(0);
    if (found == outcome.features.end())
        return segments;
    // Start and duration are added as RealTime, in whole seconds and nanoseconds, before the
    // change to double: 1.6 s and 0.5 s carry over to 2 s and 100000000 ns, so the end is 2.1.
    for (const Plugin::Feature& f : found->second)
        segments.push_back(Segment{f.timestamp.sec + f.timestamp.nsec / 1e9,
                                   (f.timestamp + f.duration).sec + (f.timestamp + f.duration).nsec / 1e9,
                                   f.label});
    return segments;
}

double secondsOf(const RealTime& t) {
    return t.sec + t.nsec / 1e9;
}

class PluginHost : public PluginFolder {};

} // namespace

TEST_F(PluginHost, LibraryListsItsSixPlugins) {
    std::vector<std::string> keys;
    for (const std::string& key : loader().listPlugins())
        if (key.rfind("tonalyx-vamp:", 0) == 0)
            keys.push_back(key);
    // Sorted first, so the test does not depend on the order in which the loader lists plugins.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"tonalyx-vamp:beats", "tonalyx-vamp:chords", "tonalyx-vamp:chroma",
                                        "tonalyx-vamp:key", "tonalyx-vamp:notes", "tonalyx-vamp:tuning"}));
}

TEST_F(PluginHost, ChordsEqualTheCommandLineInBothModesAndWithChangedValues) {
    const fs::path wav = progression(22050, 2);
    const Audio audio = readAudio(wav);
    const double seconds = audioSeconds(wav, audio.rate);
    {
        SCOPED_TRACE("improved mode, the default");
        // No mode is set, so this also pins the plugin's default to the improved chain.
        const Outcome plugin = runPlugin("tonalyx-vamp:chords", audio);
        ASSERT_TRUE(plugin.initialised) << plugin.err;
        expectSameChords(chordsOf(plugin), commandLineChords(wav, true), seconds, audio.rate);
    }
    {
        SCOPED_TRACE("mode 1, the default chain");
        // The inner braces are the parameter map and its one entry; block and step stay 0 and so
        // mean the preferred sizes.
        const Outcome plugin = runPlugin("tonalyx-vamp:chords", audio, {{{"mode", 1.0f}}});
        ASSERT_TRUE(plugin.initialised) << plugin.err;
        expectSameChords(chordsOf(plugin), commandLineChords(wav, false), seconds, audio.rate);
    }
    // Values changed in the plugin and in a parameter file give the same chords again.
    struct Case {
        const char* name;
        float value;
        bool improved;
    };
    // The values are whole numbers, so the text written to the parameter file below reads back as
    // exactly the float the plugin is given.
    const Case cases[] = {{"improved_SwitchPenalty", 3.0f, true},
                          {"improved_HopsPerFrame", 8.0f, true},
                          {"improved_BassWeight", 1.0f, true},
                          {"detector_SamplesPerBuffer", 9000.0f, false},
                          {"detector_CentTuning", 20.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, float> values = {{c.name, c.value}};
        // The mode goes with the parameter: 0 for the improved chain, 1 for the detector's,
        // matching the flag given to commandLineChords.
        values["mode"] = c.improved ? 0.0f : 1.0f;
        const Outcome plugin = runPlugin("tonalyx-vamp:chords", audio, {values});
        ASSERT_TRUE(plugin.initialised) << plugin.err;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the command line runs. Opening it truncates, so nothing remains of the previous
        // case.
        std::ofstream(file("detect.params")) << c.name << " " << c.value << "\n";
        expectSameChords(chordsOf(plugin), commandLineChords(wav, c.improved, true), seconds, audio.rate);
    }
}

TEST_F(PluginHost, ModeAndBlockParametersSetThePreferredSizes) {
    const Audio audio = readAudio(progression(44100, 1));
    struct Case {
        std::map<std::string, float> parameters;
        size_t block;
        float resultsPerSecond; // the outputs' rate: one result per hop
    };
    // By default a 16384 block holds four hops of 4096, about 10.8 results a second; 8 hops per
    // frame halve the hop to 2048. Mode 1 gives one result per block. The 9000 asked for in the
    // last case comes out as 8192, the power of two below it.
    const Case cases[] = {{{}, 16384, 44100.0f / 4096},
                          {{{"improved_HopsPerFrame", 8}}, 16384, 44100.0f / 2048},
                          {{{"mode", 1}}, 16384, 44100.0f / 16384},
                          {{{"mode", 1}, {"detector_SamplesPerBuffer", 9000}}, 8192, 44100.0f / 8192}};
    for (const Case& c : cases) {
        const Outcome outcome = runPlugin("tonalyx-vamp:tuning", audio, {c.parameters, 0, 0});
        ASSERT_TRUE(outcome.initialised) << outcome.err;
        EXPECT_EQ(outcome.preferredBlock, c.block);
        // One block after the other: the analyser makes its hops inside each.
        EXPECT_EQ(outcome.preferredStep, c.block);
        ASSERT_EQ(outcome.outputs.size(), 1u);
        EXPECT_FLOAT_EQ(outcome.outputs[0].sampleRate, c.resultsPerSecond);
    }
}

TEST_F(PluginHost, RefusesValuesAndSizesItCannotRunWithSayingWhy) {
    const Audio audio = readAudio(progression(22050, 1));
    struct Case {
        const char* what;
        Request request;
        const char* text;
    };
    // Each row breaks one rule. A step of 8192 with a block of 4096 would leave 4096 samples
    // unseen between blocks; 3 does not divide a power of two; 1000 lies between 512 and 1024; and
    // 20000 Hz is above even the 11025 Hz that a 22050 Hz file can hold.
    const Case cases[] = {
        {"a step longer than the block", {{}, 4096, 8192}, "at most the block"},
        {"hops that do not divide the window",
         {{{"improved_HopsPerFrame", 3}}, 0, 0},
         "improved_HopsPerFrame"},
        {"a window of no power of two", {{{"improved_WindowLength", 1000}}, 0, 0}, "improved_WindowLength"},
        {"a value beyond its range", {{{"improved_BassWeight", 50}}, 0, 0}, "improved_BassWeight"},
        {"a cut-off above the decimated band",
         {{{"improved_LowPassCutoff", 20000}}, 0, 0},
         "improved_LowPassCutoff"},
    };
    // A refusal must show in three ways: initialise returns false, the message carries the
    // library's prefix, and it names what was wrong.
    for (const Case& c : cases) {
        const Outcome outcome = runPlugin("tonalyx-vamp:chords", audio, c.request);
        EXPECT_FALSE(outcome.initialised) << c.what;
        EXPECT_NE(outcome.err.find("tonalyx-vamp: "), std::string::npos) << c.what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.text), std::string::npos) << c.what << ": " << outcome.err;
    }
}

TEST_F(PluginHost, OtherBlockAndStepSizesGiveTheSameResults) {
    const fs::path wav = progression(22050, 2);
    const Audio audio = readAudio(wav);
    // The run at the preferred sizes is the reference for all the cases below.
    const Outcome preferred = runPlugin("tonalyx-vamp:chords", audio);
    ASSERT_TRUE(preferred.initialised) << preferred.err;
    const Outcome preferredNotes = runPlugin("tonalyx-vamp:notes", audio);
    struct Case {
        size_t block;
        size_t step;
    };
    // Blocks shorter and longer than the preferred one, a size that is no power of two,
    // overlapping steps, and 777, which does not divide its block of 2048.
    const Case cases[] = {{4096, 4096}, {1000, 1000},   {16384, 1024},
                          {8192, 4096}, {65536, 65536}, {2048, 777}};
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", step " + std::to_string(c.step));
        const Outcome chords = runPlugin("tonalyx-vamp:chords", audio, {{}, c.block, c.step});
        ASSERT_TRUE(chords.initialised) << chords.err;
        const std::vector<Segment> a = chordsOf(preferred);
        const std::vector<Segment> b = chordsOf(chords);
        ASSERT_EQ(a.size(), b.size());
        // The last stretch is counted but not compared, because the silence padded after the
        // recording differs with the block size. Writing i + 1 rather than size() - 1 keeps the
        // unsigned arithmetic from wrapping on an empty list.
        for (size_t i = 0; i + 1 < a.size(); ++i) {
            EXPECT_EQ(a[i].label, b[i].label);
            EXPECT_DOUBLE_EQ(a[i].start, b[i].start);
            EXPECT_DOUBLE_EQ(a[i].end, b[i].end);
        }
        // The notes of every result, value by value; a longer host block pads more silence
        // after the end, whose results follow those of the recording.
        const Outcome notes = runPlugin("tonalyx-vamp:notes", audio, {{}, c.block, c.step});
        // at() throws if the output gave nothing, so a missing list fails the test instead of
        // comparing as empty.
        const Plugin::FeatureList& got = notes.features.at(0);
        const Plugin::FeatureList& expected = preferredNotes.features.at(0);
        // The two runs may differ in length, so only the results both have are compared, and those
        // exactly, with no tolerance.
        const size_t common = std::min(got.size(), expected.size());
        for (size_t i = 0; i < common; ++i) {
            EXPECT_EQ(got[i].timestamp, expected[i].timestamp);
            EXPECT_EQ(got[i].values, expected[i].values) << "result " << i;
        }
        const Plugin::FeatureList& longer = got.size() > expected.size() ? got : expected;
        // Results only one run has must come from the tail: none may start more than 16384
        // samples, about 0.74 s at 22050 Hz, before the end of the audio.
        for (size_t i = common; i < longer.size(); ++i)
            EXPECT_GE(secondsOf(longer[i].timestamp), audioSeconds(wav, audio.rate) - 16384.0 / audio.rate);
    }
}

TEST_F(PluginHost, EveryOutputOfEveryPluginOnAShortFile) {
    const fs::path wav = progression(22050, 1);
    const Audio audio = readAudio(wav);
    const double seconds = audioSeconds(wav, audio.rate);
    // The beats plugin is not in this list; the last test compares it with the command line.
    for (const char* key : {"tonalyx-vamp:chords", "tonalyx-vamp:key", "tonalyx-vamp:tuning",
                            "tonalyx-vamp:chroma", "tonalyx-vamp:notes"}) {
        Outcome outcome = runPlugin(key, audio);
        ASSERT_TRUE(outcome.initialised) << key << ": " << outcome.err;
        for (size_t o = 0; o < outcome.outputs.size(); ++o) {
            const Plugin::OutputDescriptor& d = outcome.outputs[o];
            SCOPED_TRACE(std::string(key) + ":" + d.identifier);
            // An output without features gets an empty list from operator[], which the next check
            // reports. This is why the Outcome is not const.
            const Plugin::FeatureList& list = outcome.features[static_cast<int>(o)];
            ASSERT_FALSE(list.empty());
            // Below any real time, so a first feature at 0 s passes. Equal times are allowed too.
            double last = -1.0;
            for (const Plugin::Feature& f : list) {
                ASSERT_TRUE(f.hasTimestamp);
                // Every feature must match what its descriptor promised: the number of values
                // here, and below whether it has a duration.
                EXPECT_EQ(f.values.size(), d.binCount);
                EXPECT_GE(secondsOf(f.timestamp), last) << "in order";
                last = secondsOf(f.timestamp);
                // The second of slack leaves room for results that start in the padding after the
                // end.
                EXPECT_LT(last, seconds + 1.0);
                EXPECT_EQ(f.hasDuration, d.hasDuration);
                for (float v : f.values)
                    EXPECT_TRUE(std::isfinite(v));
            }
        }
    }
    // What the values say about a progression in C major at standard tuning.
    Outcome key = runPlugin("tonalyx-vamp:key", audio);
    ASSERT_EQ(key.features[1].size(), 1u);
    EXPECT_EQ(key.features[1][0].label, "C major"); // the improved mode names the mode
    EXPECT_EQ(key.features[1][0].values, std::vector<float>{1.0f});
    Outcome tuning = runPlugin("tonalyx-vamp:tuning", audio);
    for (const Plugin::Feature& f : tuning.features[0])
        EXPECT_LT(std::fabs(f.values[0]), 10.0f) << "cents";
    Outcome chroma = runPlugin("tonalyx-vamp:chroma", audio);
    // At 1 s the C major chord sounds: C, E and G above the rest of the treble.
    for (const Plugin::Feature& f : chroma.features[0]) {
        // Only results within a tenth of a second of 1 s are judged, as other chords sound
        // elsewhere.
        if (std::fabs(secondsOf(f.timestamp) - 1.0) > 0.1)
            continue;
        // The bins are semitones counted from C, so 0, 4 and 7 are C, E and G, and the others are
        // the five black keys. Each chord tone must exceed each of those; D, F, A and B are not
        // compared.
        for (size_t other : {1, 3, 6, 8, 10})
            for (size_t tone : {0, 4, 7})
                EXPECT_GT(f.values[tone], f.values[other]);
    }
    Outcome notes = runPlugin("tonalyx-vamp:notes", audio);
    for (const Plugin::Feature& f : notes.features[0]) {
        float sum = 0.0f;
        for (float v : f.values)
            sum += v;
        // A result with no weight at all is allowed. Otherwise seven shares, each rounded to a
        // whole thousandth, could be off by 0.5 apiece, 3.5 together, which the tolerance of 4
        // admits.
        if (sum > 0.0f) {
            EXPECT_NEAR(sum, 1000.0f, 4.0f) << "thousandths of the seven";
        }
    }
}

TEST_F(PluginHost, ResetStartsTheSameAnalysisAgain) {
    const Audio audio = readAudio(progression(22050, 1));
    std::unique_ptr<Plugin> plugin = load("tonalyx-vamp:chords", static_cast<float>(audio.rate));
    ASSERT_TRUE(plugin);
    const size_t block = plugin->getPreferredBlockSize();
    // One channel, because the progression is mono: the count must match the buffers feed()
    // passes. The step equals the block, so the blocks do not overlap.
    ASSERT_TRUE(plugin->initialise(1, block, block));
    Outcome first;
    Outcome second;
    feed(*plugin, audio, block, block, first);
    // The first feed ended with getRemainingFeatures, so the plugin has finished one analysis.
    // Only reset stands between the runs; initialise is not called again, and the second run must
    // still start from time zero with nothing carried over.
    plugin->reset();
    feed(*plugin, audio, block, block, second);
    const std::vector<Segment> a = chordsOf(first);
    const std::vector<Segment> b = chordsOf(second);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].label, b[i].label);
        EXPECT_DOUBLE_EQ(a[i].start, b[i].start);
    }
}

// The beats plugin hands a host what tonalyx-cli --beats writes: the same beats, each
// labelled with its place in the bar, and the bars' first beats numbered, whatever the
// host's step, on stereo and mono files at two rates.
TEST_F(PluginHost, BeatsAndBarsEqualTheCommandLinesBeats) {
    const beattest::BeatPiece clicks = beattest::clickPiece(22050, 126, 4, 12);
    struct Case {
        const char* name;
        fs::path wav;
        size_t step;
    };
    // The rows are built in order, so monoWav has been called for clicks.wav before the last two
    // rows are used; they read that file again at other steps. Moving them ahead of it in a
    // separate loop would break this.
    const Case cases[] = {{"demo, 44100 Hz stereo", demo(), 0},
                          {"clicks, 22050 Hz mono", monoWav("clicks.wav", clicks.signal, 22050), 0},
                          {"clicks, step 4096", file("clicks.wav"), 4096},
                          {"clicks, step 300", file("clicks.wav"), 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both configuration variables point at the test's folder, so settings in the user's home
        // cannot change the command line's result.
        const auto run = programtest::runProgram(
            cliPath, {"-x", c.wav.string(), "-n", "--beats", file("cli.beats").string()}, file("cli.out"),
            file("cli.err"), {"XDG_CONFIG_HOME=" + folder.string(), "HOME=" + folder.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const tonalyx::BeatTrack cli = tonalyx::readBeatFile(file("cli.beats"));
        ASSERT_GT(cli.size(), 8u);
        // The same number serves as block and step, so blocks follow one another without overlap;
        // 0 for both means the preferred sizes.
        const Outcome plugin = runPlugin("tonalyx-vamp:beats", readAudio(c.wav), {{}, c.step, c.step});
        ASSERT_TRUE(plugin.initialised) << plugin.err;
        const auto beats = plugin.features.find(0);
        ASSERT_NE(beats, plugin.features.end());
        ASSERT_EQ(beats->second.size(), cli.size());
        // Pointers into the plugin's own feature list, valid because the Outcome is const and
        // outlives them within this case.
        std::vector<const Plugin::Feature*> downbeats;
        for (size_t i = 0; i < cli.size(); ++i) {
            const Plugin::Feature& f = beats->second[i];
            // Times are compared with a tolerance, since one side comes from a text file and the
            // other from whole nanoseconds.
            EXPECT_NEAR(secondsOf(f.timestamp), cli[i].seconds, 1e-6) << i;
            EXPECT_EQ(f.label, std::to_string(cli[i].beatInBar)) << i;
            EXPECT_FALSE(f.hasDuration);
            EXPECT_TRUE(f.values.empty());
            if (cli[i].beatInBar == 1)
                downbeats.push_back(&f);
        }
        const auto bars = plugin.features.find(1);
        ASSERT_NE(bars, plugin.features.end());
        ASSERT_EQ(bars->second.size(), downbeats.size());
        // Bars are numbered from 1 at the first downbeat; beats before it belong to no bar. Places
        // 3, 4, 1, 2, 3, 4, 1 give bar 1 at the third beat and bar 2 at the seventh.
        for (size_t i = 0; i < downbeats.size(); ++i) {
            EXPECT_EQ(bars->second[i].timestamp, downbeats[i]->timestamp);
            EXPECT_EQ(bars->second[i].label, std::to_string(i + 1));
        }
    }
}
