// Writing the ChordPro text and the fallback guitar shapes.
#include "run/chordpro_writer.h"

#include <algorithm>
#include <array>
#include <map>

#include "run/beat_grid.h"

namespace tonalyx {

namespace {

constexpr int32_t strings = 6;
constexpr std::array<int32_t, strings> openStrings = {4, 9, 2, 7, 11, 4}; // E A D G B E
constexpr int32_t muted = -1;
// A hand holds four frets; the grid of a {define:} shows five.
constexpr int32_t handSpan = 3;

struct Voicing {
    std::array<int32_t, strings> frets{};
    std::array<int32_t, 4> score{}; // larger is better, compared in order
};

} // namespace

// A search over the positions of the neck rather than a table: every chord type and
// inversion gets a shape whose lowest note is the bass, whose notes are all the chord's
// and which one hand can hold.
std::string movableShapeText(const ChordValue& chord) {
    if (chord.root < 0 || chord.mask <= 0 || chord.mask > 0xFFF || !(chord.mask & 1))
        return {};
    const int32_t bass = mod12(chord.root + chord.bass);
    int32_t toneCount = 0;
    for (int32_t step = 0; step < 12; ++step)
        toneCount += (chord.mask >> step) & 1;
    const auto isTone = [&](int32_t pitch) { return (chord.mask >> mod12(pitch - chord.root)) & 1; };

    Voicing best;
    bool found = false;
    for (int32_t low = 1; low <= 12; ++low) {
        // The frets each string may take in this position: open where near the nut.
        std::array<std::vector<int32_t>, strings> choices;
        for (int32_t s = 0; s < strings; ++s) {
            choices[static_cast<size_t>(s)].push_back(muted);
            for (int32_t fret = low <= 2 ? 0 : low; fret <= low + handSpan; ++fret)
                if ((fret == 0 || fret >= low) && isTone(openStrings[static_cast<size_t>(s)] + fret))
                    choices[static_cast<size_t>(s)].push_back(fret);
        }
        std::array<size_t, strings> pick{};
        while (true) {
            std::array<int32_t, strings> frets{};
            for (int32_t s = 0; s < strings; ++s)
                frets[static_cast<size_t>(s)] = choices[static_cast<size_t>(s)][pick[static_cast<size_t>(s)]];
            // The strings played lie together, from the lowest one up (the top one may rest).
            int32_t first = 0;
            while (first < strings && frets[static_cast<size_t>(first)] == muted)
                ++first;
            int32_t last = strings - 1;
            while (last > first && frets[static_cast<size_t>(last)] == muted)
                --last;
            bool together = first < strings && last >= strings - 2;
            int32_t played = 0;
            int32_t covered = 0;
            bool hasRoot = false;
            for (int32_t s = first; together && s <= last; ++s) {
                const int32_t fret = frets[static_cast<size_t>(s)];
                if (fret == muted) {
                    together = false;
                    break;
                }
                ++played;
                const int32_t pitch = mod12(openStrings[static_cast<size_t>(s)] + fret);
                hasRoot = hasRoot || pitch == chord.root;
                bool seen = false;
                for (int32_t t = first; t < s; ++t)
                    seen = seen || mod12(openStrings[static_cast<size_t>(t)] +
                                         frets[static_cast<size_t>(t)]) == pitch;
                covered += seen ? 0 : 1;
            }
            if (together && played >= 4 && hasRoot &&
                mod12(openStrings[static_cast<size_t>(first)] + frets[static_cast<size_t>(first)]) == bass &&
                covered >= std::min(toneCount, 4)) {
                // All of the chord first, then nearer the nut, then more strings.
                const std::array<int32_t, 4> score = {covered, -low, played, -first};
                if (!found || score > best.score) {
                    best = Voicing{frets, score};
                    found = true;
                }
            }
            size_t s = 0;
            while (s < static_cast<size_t>(strings) && ++pick[s] == choices[s].size())
                pick[s++] = 0;
            if (s == static_cast<size_t>(strings))
                break;
        }
    }
    if (!found)
        return {};
    int32_t lowest = 99;
    int32_t highest = 0;
    for (const int32_t fret : best.frets)
        if (fret > 0) {
            lowest = std::min(lowest, fret);
            highest = std::max(highest, fret);
        }
    // The grid starts at the nut when the shape reaches it, else at its lowest fret.
    const int32_t baseFret = lowest == 99 || highest <= handSpan + 2 ? 1 : lowest;
    std::string text = "base-fret " + std::to_string(baseFret) + " frets";
    for (const int32_t fret : best.frets) {
        text += ' ';
        if (fret == muted)
            text += 'x';
        else
            text += std::to_string(fret == 0 ? 0 : fret - baseFret + 1);
    }
    return text;
}

bool knownByName(const ChordValue& chord) {
    if (chord.root < 0)
        return true;
    if (chord.bass != 0)
        return false;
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
    std::map<std::string, bool> used; // the names written
    const std::vector<ChartBar> bars = chartBars(song, beats, transposition);
    if (!bars.empty()) {
        for (size_t first = 0; first < bars.size(); first += chartBarsPerLine) {
            std::string line;
            for (size_t b = first; b < std::min(bars.size(), first + chartBarsPerLine); ++b) {
                line += "| ";
                for (const std::string& name : bars[b].beats) {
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
    if (wholeTempo(head.tempo) > 0)
        subtitle += (subtitle.empty() ? "" : ", ") + std::to_string(wholeTempo(head.tempo)) + " BPM";
    if (!subtitle.empty())
        text += "{subtitle: " + subtitle + "}\n";
    if (!transposition.text().empty())
        text += "{subtitle: " + transposition.text() + "}\n";

    // One {define:} per name written that a renderer may not know.
    std::map<std::string, std::string> defines;
    for (const ChordSegment& segment : song.segments) {
        const ChordValue chord = transposedChord(segment.chord, shift);
        const std::string name = shownChordName(chord, transposedKey(segment.key, shift));
        if (!used.count(name) || defines.count(name) || knownByName(chord))
            continue;
        std::string shape = shapes ? shapes(chord) : std::string();
        if (shape.empty())
            shape = movableShapeText(chord);
        if (!shape.empty())
            defines[name] = shape;
    }
    for (const auto& [name, shape] : defines)
        text += "{define: " + name + " " + shape + "}\n";
    return text + "\n" + body;
}

} // namespace tonalyx
