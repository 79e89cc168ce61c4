// The key reports' sinks on real runs: the key's spelling by its signature for all 24 keys,
// the summary each run hands its sinks once after its last result (with the improved
// mode's key, none from the default mode), and a key file that a run which never came to
// its end leaves empty and reports as not written.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/analyser.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/block_fields.h"
#include "run/key_writer.h"
#include "run/run_options.h"
#include "run/scan_fixture.h"
#include "support/key_pieces.h"

using namespace scantest;
using namespace tonalyx;

namespace {

// What a sink was told, in order: "b" for each result, "f" with the summary's key.
class OrderSink final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult&) override { events += "b"; }
    void runFinished(const AnalysisSummary& summary) override {
        events += "f";
        key = summary.recordingKey;
    }
    std::string events;
    MusicalKey key;
};

class KeySinks : public ScanFolder {
protected:
    std::string scan(const fs::path& wav, bool improved, OrderSink& order, bool& written) {
        RunOptions* parsed = nullptr;
        EXPECT_EQ(parseRunOptions({"-x", wav.string(), "-rb", "-n"}, parsed), 0);
        std::unique_ptr<RunOptions> options(parsed);
        options->improvedMode = improved;
        SessionState session;
        AnalysisRun run(*options, session);
        FILE* out = std::fopen(file("out.key").c_str(), "w");
        KeyWriter key(out);
        run.addSink(order);
        run.addSink(key);
        run.runAndCapture();
        written = key.finish();
        std::fclose(out);
        return readFile(file("out.key"));
    }
};

} // namespace

TEST(KeyNames, EachKeyIsSpelledAsItsSignatureSpellsTheTonic) {
    const char* const major[] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    const char* const minor[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
    for (int32_t tonic = 0; tonic < 12; ++tonic) {
        const MusicalKey majorKey{tonic, false};
        const MusicalKey minorKey{tonic, true};
        EXPECT_EQ(keyTonicName(majorKey), major[tonic]) << tonic;
        EXPECT_EQ(keyTonicName(minorKey), minor[tonic]) << tonic;
        EXPECT_EQ(musicalKeyName(majorKey), std::string(major[tonic]) + " major");
        EXPECT_EQ(musicalKeyName(minorKey), std::string(minor[tonic]) + " minor");
        // A minor key's signature is its relative major's.
        EXPECT_EQ(minorKey.relativeMajor(), (tonic + 3) % 12);
    }
    for (const MusicalKey none : {MusicalKey{}, MusicalKey{12, true}}) {
        EXPECT_EQ(keyTonicName(none), "");
        EXPECT_EQ(keyModeName(none), "");
        EXPECT_EQ(musicalKeyName(none), "");
        EXPECT_EQ(none.relativeMajor(), -1);
    }
}

TEST_F(KeySinks, EveryRunHandsItsSinksOneSummaryAfterItsLastResult) {
    const fs::path wav = stereoWav("song.wav", keytest::piece(44100, keytest::aMinorCadence, 2.0, 2));
    for (const bool improved : {true, false}) {
        SCOPED_TRACE(improved ? "improved" : "default");
        OrderSink order;
        bool written = false;
        const std::string text = scan(wav, improved, order, written);
        ASSERT_GT(order.events.size(), 2U);
        EXPECT_EQ(order.events.find('f'), order.events.size() - 1) << "one summary, at the end";
        EXPECT_TRUE(written);
        if (improved) {
            EXPECT_EQ(order.key, (MusicalKey{9, true}));
            EXPECT_EQ(text, "A\tminor\n");
        } else {
            // The default chain names no key of its own for the recording.
            EXPECT_FALSE(order.key.valid());
            EXPECT_EQ(text, "X\n");
        }
    }
}

TEST_F(KeySinks, ARunThatNeverCameToItsEndWritesNoKey) {
    OrderSink order;
    bool written = true;
    const std::string text = scan(file("missing.wav"), true, order, written);
    EXPECT_EQ(order.events, "");
    EXPECT_FALSE(written);
    EXPECT_EQ(text, "");
}
