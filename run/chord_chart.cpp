// Transposed chord names and the chord chart.
#include "run/chord_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "run/beat_grid.h"
#include "run/block_fields.h"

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
    // Sums frames per key and leaves out segments without one. On equal times max_element returns
    // the first, so the lower key number wins.
    std::array<int64_t, 12> time{};
    for (const ChordSegment& segment : song.segments)
        if (segment.key >= 0 && segment.key <= 11)
            time[static_cast<size_t>(segment.key)] += segment.end - segment.start;
    const auto most = std::max_element(time.begin(), time.end());
    return *most > 0 ? static_cast<int32_t>(most - time.begin()) : -1;
}

} // namespace

// Built from the three settings themselves, not from shift(): +2 semitones with capo 2 cancel out,
// yet both are still written. Whichever part comes first gets the capital. Only a plus sign is
// added by hand, since to_string brings the minus.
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

// A key outside 0..11 comes back as it is, so that -1 still means no key after the move and is not
// wrapped into a real one.
int32_t transposedKey(int32_t key, int32_t shift) {
    return key < 0 || key > 11 ? key : mod12(key + shift);
}

ChordValue transposedChord(const ChordValue& chord, int32_t shift) {
    if (chord.root < 0)
        return chord;
    // Only the root moves; the mask and the bass pass through unchanged.
    return ChordValue{mod12(chord.root + shift), chord.mask, chord.bass};
}

std::string shownChordName(const ChordValue& chord, int32_t key) {
    if (chord.root < 0)
        return "N.C.";
    return chordName(chord, keyUsesFlats(key));
}

std::vector<ChartPhrase> chartPhrases(const SongChords& song, const Transposition& transposition) {
    const int32_t shift = transposition.shift();
    std::vector<ChartPhrase> phrases;
    const auto& segments = song.segments;
    const int64_t phrase = static_cast<int64_t>(chartPhraseSeconds * song.sampleRate);
    for (size_t i = 0; i < segments.size();) {
        ChartPhrase line;
        line.start = segments[i].start;
        // The second condition takes the segment that opens the line even when phrase is 0, as it
        // is with a sample rate of 0. Without it i would not advance and the outer loop would not
        // end.
        for (; i < segments.size() &&
               (segments[i].start < line.start + phrase || segments[i].start == line.start);
             ++i) {
            const ChordSegment& segment = segments[i];
            line.chords.push_back({segment.start, shownChordName(transposedChord(segment.chord, shift),
                                                                 transposedKey(segment.key, shift))});
        }
        phrases.push_back(std::move(line));
    }
    return phrases;
}

std::string chartKeyText(const SongChords& song, const MusicalKey& key, int32_t shift) {
    // A valid key has its own mode and is named alone; the song's segments are consulted only when
    // there is none.
    if (key.valid())
        return musicalKeyName(MusicalKey{mod12(key.tonic + shift), key.minor});
    const int32_t main = transposedKey(mainKey(song), shift);
    if (main < 0)
        return {};
    const auto& names = keyUsesFlats(main) ? flatNames : sharpNames;
    // The relative minor lies nine semitones above the major tonic: C is 0, and 9 is A. Both names
    // come from one table, so they agree in sharps or flats.
    return std::string(names[static_cast<size_t>(main)]) + " major / " +
           names[static_cast<size_t>(mod12(main + 9))] + " minor";
}

// An empty result tells chordChartText to lay the chart out by phrases instead.
std::vector<ChartBar> chartBars(const SongChords& song, const BeatTrack& beats,
                                const Transposition& transposition) {
    std::vector<ChartBar> bars;
    if (song.sampleRate <= 0 || song.segments.empty())
        return bars;
    const int32_t shift = transposition.shift();
    const double rate = song.sampleRate;
    // The bars found below index into this filtered list, not into beats, so every later lookup
    // has to use inside.
    BeatTrack inside;
    for (const Beat& beat : beats)
        if (beat.seconds >= 0.0 && beat.seconds * rate < static_cast<double>(song.frames))
            inside.push_back(beat);
    const double tempo = beatTempo(inside);
    // The last beat has no successor to end it, so it is given one beat's length at the tempo, or
    // half a second when the tempo is unknown. At 120 beats per minute both come to 0.5.
    const double lastSpan = tempo > 0.0 ? 60.0 / tempo : 0.5;
    int64_t firstChord = -1;
    int64_t lastChord = -1;
    for (const ChordSegment& segment : song.segments) {
        // Stretches without a chord do not count, so a silent opening or ending does not demand
        // beats there.
        if (segment.chord.root < 0 || segment.chord.mask == 0)
            continue;
        if (firstChord < 0)
            firstChord = segment.start;
        lastChord = segment.end;
    }
    // Two beats in sample frames: at 120 beats per minute and 44100 Hz, 44100 frames.
    const double slack = 2.0 * lastSpan * rate;
    // A song with no chord at all leaves firstChord at -1 and skips the coverage test, so its
    // beats alone are enough for bars.
    if (inside.empty() ||
        (firstChord >= 0 &&
         (inside.front().seconds * rate > static_cast<double>(firstChord) + slack ||
          (inside.back().seconds + lastSpan) * rate < static_cast<double>(lastChord) - slack)))
        return bars;
    size_t from = 0; // the first segment that may still overlap a beat
    for (const Bar& bar : barsOf(inside)) {
        ChartBar shown;
        shown.seconds = inside[bar.first].seconds;
        std::string before;
        for (size_t i = bar.first; i < bar.end; ++i) {
            const int64_t start = static_cast<int64_t>(inside[i].seconds * rate);
            const double next = i + 1 < inside.size() ? inside[i + 1].seconds : inside[i].seconds + lastSpan;
            // A beat lasts at least one frame, even if the next falls on the same frame. The cap
            // at song.frames cannot empty it, because the filter above keeps start below
            // song.frames.
            const int64_t end = std::min(std::max(static_cast<int64_t>(next * rate), start + 1), song.frames);
            // Stops at the last segment, so from remains a valid index even when the beat lies
            // after every segment's end.
            while (from + 1 < song.segments.size() && song.segments[from].end <= start)
                ++from;
            // The chord that sounds longest in [start, end).
            size_t longest = from;
            int64_t most = -1;
            for (size_t s = from; s < song.segments.size() && song.segments[s].start < end; ++s) {
                const int64_t overlap =
                    std::min(end, song.segments[s].end) - std::max(start, song.segments[s].start);
                // The strict comparison gives a tie to the earlier segment.
                if (overlap > most) {
                    most = overlap;
                    longest = s;
                }
            }
            const ChordSegment& segment = song.segments[longest];
            // Spelled by the segment's own key, so a change of key may respell a chord that goes
            // on, and it is then named again.
            const std::string name =
                shownChordName(transposedChord(segment.chord, shift), transposedKey(segment.key, shift));
            // Names are compared, not segments: two adjoining segments that read the same continue
            // as ".". A bar of C, C, G, G becomes "C . G .".
            shown.beats.push_back(i == bar.first || name != before ? name : std::string("."));
            before = name;
        }
        bars.push_back(std::move(shown));
    }
    return bars;
}

std::string chordChartText(const SongChords& song, const BeatTrack& beats, const ChartHead& head,
                           const Transposition& transposition) {
    const int32_t shift = transposition.shift();
    std::string text = head.title.empty() ? std::string("Chords") : head.title;
    text += "\n";
    const std::string key = chartKeyText(song, head.key, shift);
    if (!key.empty())
        text += "Key: " + key + "\n";
    if (wholeTempo(head.tempo) > 0)
        text += "Tempo: " + std::to_string(wholeTempo(head.tempo)) + " BPM\n";
    if (!transposition.text().empty())
        text += transposition.text() + "\n";
    text += "\n";

    const std::vector<ChartBar> bars = chartBars(song, beats, transposition);
    if (!bars.empty()) {
        // Every beat as wide as the longest name, so that the bars line up.
        size_t width = 1;
        for (const ChartBar& bar : bars)
            for (const std::string& name : bar.beats)
                width = std::max(width, name.size());
        for (size_t first = 0; first < bars.size(); first += chartBarsPerLine) {
            std::string line =
                timeText(static_cast<int64_t>(bars[first].seconds * song.sampleRate), song.sampleRate);
            // Pads the time to 7 characters, so that "0:05" and "12:34" start their bars in the
            // same column; a longer time still gets two spaces.
            line.resize(std::max<size_t>(line.size() + 2, 7), ' ');
            for (size_t b = first; b < std::min(bars.size(), first + chartBarsPerLine); ++b) {
                line += "| ";
                for (const std::string& name : bars[b].beats) {
                    line += name;
                    // width is at least the name's length, so the unsigned subtraction cannot
                    // wrap, and one space or more follows. At width 3, "C" takes three.
                    line.append(width + 1 - name.size(), ' ');
                }
            }
            text += line + "|\n";
        }
        return text;
    }

    // Reached only when there are no bars.
    for (const ChartPhrase& phrase : chartPhrases(song, transposition)) {
        std::string line = timeText(phrase.start, song.sampleRate);
        line.resize(std::max<size_t>(line.size() + 2, 7), ' ');
        const size_t first = line.size();
        for (const ChartPhrase::Chord& chord : phrase.chords) {
            const double offset = static_cast<double>(chord.start - phrase.start) / song.sampleRate;
            size_t column = first + static_cast<size_t>(offset * chartColumnsPerSecond);
            // Never on top of the name before.
            if (line.size() > first)
                column = std::max(column, line.size() + 1);
            line.resize(std::max(line.size(), column), ' ');
            line += chord.name;
        }
        text += line + "\n";
    }
    return text;
}

} // namespace tonalyx
