// The ChordPro file of a song: its head, the {define:} lines, the chords by bars or by
// phrases, and the fallback guitar shapes; Debian's chordii renders what
// is written without a word on its error output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chord_map.h"
#include "run/beat_grid.h"
#include "run/chordpro_writer.h"
#include "support/song_chords.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

constexpr int32_t rate = 44100;
constexpr int32_t major = 0x091;
constexpr int32_t minor = 0x089;
constexpr int32_t sixth = 0x211;
constexpr int32_t majorSeventh = 0x891;

SongChords song(const std::vector<std::pair<double, ChordValue>>& changes, double seconds, int32_t key = 0) {
    return songtest::songOf(changes, seconds, key, rate);
}

BeatTrack steadyBeats(double seconds) {
    BeatTrack beats;
    for (int i = 0; i * 0.5 < seconds; ++i)
        beats.push_back(Beat{i * 0.5, i % 4 + 1});
    return beats;
}

// What chordii writes on its error output for the text, and its exit status.
struct Rendered {
    int status = -1;
    std::string errors;
    uintmax_t postScriptSize = 0;
};

Rendered renderWithChordii(const std::string& text, const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("tonalyx-chordpro-" + std::to_string(::getpid()));
    fs::create_directories(folder / "home");
    const fs::path input = folder / (name + ".chordpro");
    std::ofstream(input) << text;
    const fs::path errors = folder / (name + ".err");
    const fs::path output = folder / (name + ".ps");
    // A home of its own: no .chordrc of the user's defines chords for it.
    const std::string command = "HOME='" + (folder / "home").string() + "' chordii -o '" + output.string() +
                                "' '" + input.string() + "' 2>'" + errors.string() + "' >/dev/null";
    Rendered rendered;
    rendered.status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream read;
    read << in.rdbuf();
    rendered.errors = read.str();
    std::error_code error;
    rendered.postScriptSize = fs::file_size(output, error);
    return rendered;
}

bool chordiiInstalled() {
    return std::system("command -v chordii >/dev/null 2>&1") == 0;
}

// The pitch classes a shape sounds, lowest string first (muted strings left out).
std::vector<int32_t> soundedNotes(const std::string& shape) {
    std::istringstream fields(shape);
    std::string word;
    int32_t base = 0;
    fields >> word >> base >> word;
    EXPECT_EQ(word, "frets") << shape;
    const int32_t open[] = {4, 9, 2, 7, 11, 4};
    std::vector<int32_t> notes;
    for (int string = 0; string < 6; ++string) {
        std::string fret;
        fields >> fret;
        if (fret == "x")
            continue;
        const int32_t relative = std::stoi(fret);
        const int32_t absolute = relative == 0 ? 0 : base + relative - 1;
        EXPECT_TRUE(relative >= 0 && relative <= 5) << shape;
        notes.push_back(mod12(open[string] + absolute));
    }
    return notes;
}

TEST(ChordProWriter, TheHeadTheDefinesOfUnknownChordsAndTheBars) {
    const SongChords music =
        song({{0.0, {0, major}}, {1.0, {9, minor}}, {2.0, {5, sixth}}, {3.0, {7, major, 4}}, {4.0, {}}}, 4.5);
    const BeatTrack beats = steadyBeats(4.5);
    const ChartHead head{"My {song}", MusicalKey{9, true}, beatTempo(beats)};
    const std::string text = chordProText(music, beats, head, {});
    EXPECT_EQ(text, "{title: My (song)}\n"
                    "{subtitle: Key A minor, 120 BPM}\n"
                    "{define: F6 base-fret 1 frets 1 0 0 2 3 1}\n"
                    "{define: G/B base-fret 1 frets x 2 0 0 0 3}\n"
                    "\n"
                    "| [C] . [Am] . | [F6] . [G/B] . | [N.C.] |\n");
    // The shape source is asked first; the table fills in where it has none.
    const std::string plugged =
        chordProText(music, beats, head, Transposition{0, 2}, [](const ChordValue& chord) {
            return chord.mask == sixth ? std::string("base-fret 1 frets x 0 2 2 2 2") : std::string();
        });
    EXPECT_NE(plugged.find("{subtitle: Capo 2}\n"), std::string::npos) << plugged;
    EXPECT_NE(plugged.find("{define: Eb6 base-fret 1 frets x 0 2 2 2 2}\n"), std::string::npos) << plugged;
    EXPECT_NE(plugged.find("{define: F/A base-fret 1 frets x 0 3 2 1 1}\n"), std::string::npos) << plugged;
    // Without beats: a line per phrase, the key most of the song is in.
    const std::string phrases = chordProText(music, {}, ChartHead{"Song", {}, 0.0}, {});
    EXPECT_NE(phrases.find("{subtitle: Key C major / A minor}\n"), std::string::npos) << phrases;
    EXPECT_NE(phrases.find("\n[C] [Am] [F6] [G/B] [N.C.]\n"), std::string::npos) << phrases;
}

TEST(ChordProWriter, EveryShapeSoundsAllOfItsChordWithTheBassBelow) {
    for (const auto& [mask, type] : processChordMap()) {
        for (int32_t root = 0; root < 12; ++root) {
            std::vector<int32_t> tones;
            for (int32_t step = 0; step < 12; ++step)
                if (mask & (1 << step))
                    tones.push_back(step);
            for (const int32_t bass : tones) {
                const ChordValue chord{root, mask, bass};
                const std::string shape = movableShapeText(chord);
                const std::vector<int32_t> notes = soundedNotes(shape);
                const std::string what = chordName(chord, false) + " " + shape;
                ASSERT_GE(notes.size(), 3u) << what;
                std::set<int32_t> sounded;
                for (const int32_t note : notes) {
                    sounded.insert(note);
                    EXPECT_TRUE(mask & (1 << mod12(note - root))) << what << ": a note outside the chord";
                }
                EXPECT_TRUE(sounded.count(root)) << what;
                EXPECT_EQ(notes.front(), mod12(root + bass)) << what << ": not the lowest";
                EXPECT_EQ(sounded.size(), tones.size()) << what << ": a tone left out";
            }
        }
    }
    EXPECT_EQ(movableShapeText(ChordValue{}), "");
    EXPECT_EQ(movableShapeText(ChordValue{0, 0x003}), "");
}

TEST(ChordProWriter, ChordiiRendersEveryChordOfTheVocabularyWithoutAWarning) {
    if (!chordiiInstalled())
        GTEST_SKIP() << "chordii is not installed (scripts/setup.sh installs it)";
    // Every type on every root in sharps and flats, in root position and on each of its
    // tones, a beat each; and the same by phrases, moved by a capo.
    std::vector<std::pair<double, ChordValue>> changes;
    std::vector<std::pair<double, ChordValue>> flat;
    double t = 0.0;
    for (const auto& [mask, type] : processChordMap())
        for (int32_t root = 0; root < 12; ++root)
            for (int32_t bass = 0; bass < 12; ++bass)
                if (mask & (1 << bass)) {
                    changes.push_back({t, ChordValue{root, mask, bass}});
                    t += 0.5;
                }
    changes.push_back({t, ChordValue{}});
    t += 0.5;
    const BeatTrack beats = steadyBeats(t);
    for (const int32_t key : {0, 5}) {
        const SongChords music = song(changes, t, key);
        const std::string byBars = chordProText(music, beats, ChartHead{"All", {}, beatTempo(beats)}, {});
        const Rendered bars = renderWithChordii(byBars, "bars" + std::to_string(key));
        EXPECT_EQ(bars.status, 0);
        EXPECT_EQ(bars.errors, "");
        EXPECT_GT(bars.postScriptSize, 1000u);
        const std::string byPhrases = chordProText(music, {}, ChartHead{"All", {}, 0.0}, Transposition{3, 2});
        const Rendered phrases = renderWithChordii(byPhrases, "phrases" + std::to_string(key));
        EXPECT_EQ(phrases.status, 0);
        EXPECT_EQ(phrases.errors, "");
    }
    // The check sees what chordii does not know: without the defines it warns.
    const SongChords unknown = song({{0.0, {0, majorSeventh}}}, 1.0);
    std::string bare = chordProText(unknown, {}, ChartHead{"Bare", {}, 0.0}, {});
    bare.erase(bare.find("{define:"), bare.find('\n', bare.find("{define:")) + 1 - bare.find("{define:"));
    EXPECT_NE(renderWithChordii(bare, "bare").errors.find("CM7"), std::string::npos) << bare;
}

} // namespace
