// Transposed chord names and the chord chart.
#include "run/chord_chart.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tonalyx {

namespace {

std::string timeText(int64_t sample, int32_t rate) {
    const int64_t seconds = rate > 0 ? sample / rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// The key that holds most of the song's time; -1 when none does.
int32_t mainKey(const SongChords& song) {
    std::array<int64_t, 12> time{};
    for (const ChordSegment& segment : song.segments)
        if (segment.key >= 0 && segment.key <= 11)
            time[static_cast<size_t>(segment.key)] += segment.end - segment.start;
    const auto most = std::max_element(time.begin(), time.end());
    return *most > 0 ? static_cast<int32_t>(most - time.begin()) : -1;
}

} // namespace

std::string Transposition::text() const {
    std::string text;
    if (semitones != 0)
        text = "Transpose " + std::string(semitones > 0 ? "+" : "") + std::to_string(semitones);
    if (capo != 0)
        text += (text.empty() ? "Capo " : ", capo ") + std::to_string(capo);
    if (pitch != 0)
        text += (text.empty() ? "Sound " : ", sound ") + std::string(pitch > 0 ? "+" : "") +
                std::to_string(pitch);
    return text;
}

int32_t transposedKey(int32_t key, int32_t shift) {
    return key < 0 || key > 11 ? key : mod12(key + shift);
}

ChordValue transposedChord(const ChordValue& chord, int32_t shift) {
    if (chord.root < 0)
        return chord;
    return ChordValue{mod12(chord.root + shift), chord.mask, chord.bass};
}

std::string shownChordName(const ChordValue& chord, int32_t key) {
    if (chord.root < 0)
        return "N.C.";
    return chordName(chord, keyUsesFlats(key));
}

std::string chordChartText(const SongChords& song, const std::string& title,
                           const Transposition& transposition) {
    const int32_t shift = transposition.shift();
    std::string text = title.empty() ? std::string("Chords") : title;
    text += "\n";
    const int32_t key = transposedKey(mainKey(song), shift);
    if (key >= 0)
        text += "Key: " +
                std::string(keyUsesFlats(key) ? flatNames[static_cast<size_t>(key)]
                                              : sharpNames[static_cast<size_t>(key)]) +
                " major / " +
                (keyUsesFlats(key) ? flatNames : sharpNames)[static_cast<size_t>(mod12(key + 9))] +
                " minor\n";
    if (!transposition.text().empty())
        text += transposition.text() + "\n";
    text += "\n";

    const auto& segments = song.segments;
    const int64_t phrase = static_cast<int64_t>(chartPhraseSeconds * song.sampleRate);
    for (size_t i = 0; i < segments.size();) {
        const int64_t lineStart = segments[i].start;
        std::string line = timeText(lineStart, song.sampleRate);
        line.resize(std::max<size_t>(line.size() + 2, 7), ' ');
        const size_t first = line.size();
        for (; i < segments.size() &&
               (segments[i].start < lineStart + phrase || segments[i].start == lineStart);
             ++i) {
            const ChordSegment& segment = segments[i];
            const double offset = static_cast<double>(segment.start - lineStart) / song.sampleRate;
            size_t column = first + static_cast<size_t>(offset * chartColumnsPerSecond);
            // Never on top of the name before.
            if (line.size() > first)
                column = std::max(column, line.size() + 1);
            line.resize(std::max(line.size(), column), ' ');
            line += shownChordName(transposedChord(segment.chord, shift), transposedKey(segment.key, shift));
        }
        text += line + "\n";
    }
    return text;
}

} // namespace tonalyx
