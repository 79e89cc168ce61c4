// Writing the ChordPro text and its guitar shapes.
#include "run/chordpro_writer.h"

#include <algorithm>
#include <array>
#include <map>

#include "run/beat_grid.h"
#include "run/guitar_fingering.h"

namespace tonalyx {

std::string movableShapeText(const ChordValue& chord) {
    if (processChordMap().find(chord.mask) == nullptr)
        return {};
    const GuitarFingering grip = guitarFingering(chord);
    if (!grip.found())
        return {};
    std::string text = "base-fret " + std::to_string(grip.baseFret) + " frets";
    for (const int32_t fret : grip.frets) {
        text += ' ';
        if (fret == GuitarFingering::muted)
            text += 'x';
        else
            text += std::to_string(fret == 0 ? 0 : fret - grip.baseFret + 1);
    }
    return text;
}

bool knownByName(const ChordValue& chord) {
    // No chord needs no shape, so it counts as known and gets no {define:}.
    if (chord.root < 0)
        return true;
    if (chord.bass != 0)
        return false;
    // The whole set of tones has to match, so a major seventh (0x891) is not known although it
    // contains the major triad.
    switch (chord.mask) {
    case 0x091: // major
    case 0x089: // m
    case 0x491: // 7
    case 0x489: // m7
    case 0x111: // +
    case 0x249: // dim
        return true;
    default:
        return false;
    }
}

std::string chordProText(const SongChords& song, const BeatTrack& beats, const ChartHead& head,
                         const Transposition& transposition, const ChordShapeSource& shapes) {
    const int32_t shift = transposition.shift();
    // Directive texts end at the brace.
    const auto plain = [](std::string text) {
        std::replace(text.begin(), text.end(), '{', '(');
        std::replace(text.begin(), text.end(), '}', ')');
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };

    std::string body;
    // Filled while the body is built, which is why the body comes first although it ends up last
    // in the text: the defines depend on it.
    std::map<std::string, bool> used; // the names written
    const std::vector<ChartBar> bars = chartBars(song, beats, transposition);
    if (!bars.empty()) {
        for (size_t first = 0; first < bars.size(); first += chartBarsPerLine) {
            std::string line;
            for (size_t b = first; b < std::min(bars.size(), first + chartBarsPerLine); ++b) {
                line += "| ";
                for (const std::string& name : bars[b].beats) {
                    // A "." goes out without brackets, since a renderer would read brackets as a
                    // chord. A line looks like "| [C] . . . | [G] . . . |".
                    if (name == ".") {
                        line += ". ";
                    } else {
                        line += "[" + name + "] ";
                        used[name] = true;
                    }
                }
            }
            body += line + "|\n";
        }
    } else {
        for (const ChartPhrase& phrase : chartPhrases(song, transposition)) {
            std::string line;
            for (const ChartPhrase::Chord& chord : phrase.chords) {
                line += (line.empty() ? "[" : " [") + chord.name + "]";
                used[chord.name] = true;
            }
            body += line + "\n";
        }
    }

    std::string text = "{title: " + plain(head.title.empty() ? std::string("Chords") : head.title) + "}\n";
    std::string subtitle;
    const std::string key = chartKeyText(song, head.key, shift);
    if (!key.empty())
        subtitle = "Key " + key;
    // The comma appears only after a key: "Key C, 120 BPM", or "120 BPM" alone.
    if (wholeTempo(head.tempo) > 0)
        subtitle += (subtitle.empty() ? "" : ", ") + std::to_string(wholeTempo(head.tempo)) + " BPM";
    if (!subtitle.empty())
        text += "{subtitle: " + subtitle + "}\n";
    if (!transposition.text().empty())
        text += "{subtitle: " + transposition.text() + "}\n";

    // One {define:} per name written that a renderer may not know.
    std::map<std::string, std::string> defines;
    // Goes through the segments again because a shape needs the chord's tones, not just its name.
    // The shift must be the one the chart used, or the names would not be found in used.
    for (const ChordSegment& segment : song.segments) {
        const ChordValue chord = transposedChord(segment.chord, shift);
        const std::string name = shownChordName(chord, transposedKey(segment.key, shift));
        // The first segment that yields a shape settles it for its name; a name still without one
        // is tried again at later segments.
        if (!used.count(name) || defines.count(name) || knownByName(chord))
            continue;
        // An empty source must not be called, as std::function would throw; its shape then comes
        // from movableShapeText.
        std::string shape = shapes ? shapes(chord) : std::string();
        if (shape.empty())
            shape = movableShapeText(chord);
        if (!shape.empty())
            defines[name] = shape;
    }
    // The map hands the defines out sorted by name, not in the order the song plays them. A chord
    // that got no shape stays in the body without one.
    for (const auto& [name, shape] : defines)
        text += "{define: " + name + " " + shape + "}\n";
    return text + "\n" + body;
}

} // namespace tonalyx
