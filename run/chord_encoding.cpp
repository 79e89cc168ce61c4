// Chord labels as mir_eval's chord module encodes them.
#include "run/chord_encoding.h"

#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "engine/reference/harte_chord.h"

namespace tonalyx {

namespace {

// Shorthands of the program's reading that mir_eval's grammar does not admit.
constexpr std::array<std::string_view, 4> notInGrammar = {"b9", "#9", "#11", "b13"};

// mir_eval's EXTENDED_QUALITY_REDUX: a simpler shorthand and the upper tones as degrees.
struct Reduction {
    std::string_view quality;
    std::string_view base;
    std::array<std::string_view, 3> degrees;
};
const std::array<Reduction, 9> reductions = {{
    {"minmaj7", "min", {"7"}},
    {"maj9", "maj7", {"9"}},
    {"min9", "min7", {"9"}},
    {"9", "7", {"9"}},
    {"11", "7", {"9", "11"}},
    {"13", "7", {"9", "11", "13"}},
    {"min11", "min7", {"9", "11"}},
    {"maj13", "maj7", {"9", "11", "13"}},
    {"min13", "min7", {"9", "11", "13"}},
}};

int32_t pythonModulo(int32_t value, int32_t by) {
    return ((value % by) + by) % by;
}

// A run of "#"s or of "b"s at text[at] (not both), as semitones up or down.
int32_t accidentals(std::string_view text, size_t& at) {
    int32_t shift = 0;
    if (at < text.size() && (text[at] == 'b' || text[at] == '#')) {
        const char accidental = text[at];
        for (; at < text.size() && text[at] == accidental; ++at)
            shift += accidental == '#' ? 1 : -1;
    }
    return shift;
}

// A degree of the grammar at text[at]: "b"s or "#"s, then 1..13; its semitones (which may
// fall below 0, as "b1" does) and where it ends.
bool readDegree(std::string_view text, size_t& at, int32_t& semitones) {
    const int32_t shift = accidentals(text, at);
    if (at >= text.size() || text[at] < '1' || text[at] > '9')
        return false;
    int32_t degree = text[at++] - '0';
    if (degree == 1 && at < text.size() && text[at] >= '0' && text[at] <= '3')
        degree = 10 + (text[at++] - '0');
    static constexpr std::array<int32_t, 14> steps = {0, 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21};
    semitones = steps[static_cast<size_t>(degree)] + shift;
    return true;
}

bool wholeDegree(std::string_view text, int32_t& semitones) {
    size_t at = 0;
    return readDegree(text, at, semitones) && at == text.size();
}

} // namespace

bool encodeChord(const std::string& label, bool reduceExtended, EncodedChord& chord) {
    chord = EncodedChord{};
    if (label == "N")
        return true;
    chord.unknown = true;
    if (label == "X")
        return true;
    const std::string_view text = label;
    static constexpr std::array<int32_t, 7> letterPitch = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (text.empty() || text[0] < 'A' || text[0] > 'G')
        return false;
    size_t at = 1;
    const int32_t root = letterPitch[static_cast<size_t>(text[0] - 'A')] + accidentals(text, at);

    std::string_view quality = "maj";
    std::set<std::string_view> degrees; // a set, as in mir_eval: a degree written twice counts once
    if (at < text.size() && text[at] == ':') {
        ++at;
        const size_t end = text.find_first_of("(/", at);
        const std::string_view name = text.substr(at, end == std::string_view::npos ? end : end - at);
        at += name.size();
        if (name.empty()) {
            if (at >= text.size() || text[at] != '(')
                return false;
        } else {
            int32_t tones = 0;
            if (!shorthandTones(std::string(name), tones))
                return false;
            for (const std::string_view shorthand : notInGrammar)
                if (shorthand == name)
                    return false;
        }
        if (at < text.size() && text[at] == '(') {
            const size_t close = text.find(')', at);
            if (close == std::string_view::npos)
                return false;
            std::string_view list = text.substr(at + 1, close - at - 1);
            at = close + 1;
            while (true) {
                const size_t comma = list.find(',');
                const std::string_view item = list.substr(0, comma);
                int32_t semitones = 0;
                if (!wholeDegree(!item.empty() && item[0] == '*' ? item.substr(1) : item, semitones))
                    return false;
                degrees.insert(item);
                if (comma == std::string_view::npos)
                    break;
                list = list.substr(comma + 1);
            }
        }
        // A bare list has no shorthand; a named one keeps its own.
        quality = name.empty() ? std::string_view{} : name;
    }
    int32_t bass = 0;
    if (at < text.size() && text[at] == '/') {
        if (!wholeDegree(text.substr(at + 1), bass))
            return false;
        at = text.size();
    }
    if (at != text.size())
        return false;

    for (const Reduction& reduction : reductions) {
        if (reduction.quality != quality)
            continue;
        if (reduceExtended) {
            quality = reduction.base;
            for (const std::string_view degree : reduction.degrees)
                if (!degree.empty())
                    degrees.insert(degree);
        } else {
            // mir_eval's own table spells a shorthand whose added tones lie beyond the
            // octave as its base chord (C:9 as C:7); minmaj7's seventh stays.
            int32_t added = 0;
            if (wholeDegree(reduction.degrees[0], added) && added >= 12)
                quality = reduction.base;
        }
        break;
    }
    // The root, the shorthand's tones and each degree (+1, or -1 for "*") summed per
    // semitone; what stays above 0 sounds. Degrees beyond the octave count only when reduced.
    int32_t tones = 0;
    if (!quality.empty())
        shorthandTones(std::string(quality), tones);
    std::array<int32_t, 12> count{};
    for (size_t s = 0; s < 12; ++s)
        count[s] = (tones >> s) & 1;
    count[0] = 1;
    for (const std::string_view item : degrees) {
        const bool omit = item[0] == '*';
        int32_t semitones = 0;
        wholeDegree(omit ? item.substr(1) : item, semitones);
        if (semitones < 12 || reduceExtended)
            count[static_cast<size_t>(pythonModulo(semitones, 12))] += omit ? -1 : 1;
    }
    chord.unknown = false;
    chord.root = pythonModulo(root, 12);
    chord.bass = pythonModulo(bass, 12);
    for (size_t s = 0; s < 12; ++s)
        if (count[s] > 0)
            chord.bitmap |= 1 << s;
    chord.bitmap |= 1 << chord.bass;
    return true;
}

} // namespace tonalyx
