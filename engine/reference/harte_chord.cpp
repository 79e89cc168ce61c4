// Reading Harte chord labels and finding their chord type.
#include "engine/reference/harte_chord.h"

#include <array>
#include <cctype>
#include <utility>

namespace tonalyx {

namespace {

// Intervals of each shorthand, bit i = i semitones above the root.
constexpr int32_t bits(std::initializer_list<int> steps) {
    int32_t set = 0;
    for (int s : steps)
        set |= 1 << s;
    return set;
}

// Names are lower case because they are compared exactly with lowered text. The upper tones are
// folded into the octave: 9 is bit 2, 11 is bit 5 and 13 is bit 9. The array length must match the
// rows, since a missing row would leave a null name to compare with.
const std::array<std::pair<const char*, int32_t>, 28> shorthands = {{
    {"maj", bits({0, 4, 7})},
    {"min", bits({0, 3, 7})},
    {"aug", bits({0, 4, 8})},
    {"dim", bits({0, 3, 6})},
    {"sus4", bits({0, 5, 7})},
    {"sus2", bits({0, 2, 7})},
    {"7", bits({0, 4, 7, 10})},
    {"maj7", bits({0, 4, 7, 11})},
    {"min7", bits({0, 3, 7, 10})},
    {"minmaj7", bits({0, 3, 7, 11})},
    {"maj6", bits({0, 4, 7, 9})},
    {"min6", bits({0, 3, 7, 9})},
    {"dim7", bits({0, 3, 6, 9})},
    {"hdim7", bits({0, 3, 6, 10})},
    {"maj9", bits({0, 2, 4, 7, 11})},
    {"min9", bits({0, 2, 3, 7, 10})},
    {"9", bits({0, 2, 4, 7, 10})},
    {"b9", bits({0, 1, 4, 7, 10})},
    {"#9", bits({0, 3, 4, 7, 10})},
    {"min11", bits({0, 2, 3, 5, 7, 10})},
    {"11", bits({0, 2, 4, 5, 7, 10})},
    {"#11", bits({0, 2, 4, 6, 7, 10})},
    {"maj13", bits({0, 2, 4, 7, 9, 11})},
    {"min13", bits({0, 2, 3, 5, 7, 9, 10})},
    {"13", bits({0, 2, 4, 7, 9, 10})},
    {"b13", bits({0, 2, 4, 7, 8, 10})},
    {"1", bits({0})},
    {"5", bits({0, 7})},
}};

// Semitones of a scale degree ("b7", "#5", "9"); false when it is not one.
bool degreeSemitones(const std::string& text, int32_t& semitones) {
    size_t at = 0;
    int32_t shift = 0;
    // Accidentals add up, so "bb7" is 11 - 2 = 9 semitones.
    while (at < text.size() && (text[at] == 'b' || text[at] == '#')) {
        shift += text[at] == '#' ? 1 : -1;
        ++at;
    }
    const std::string number = text.substr(at);
    // Indexed by the degree itself, so slot 0 is only a filler. The rest is the major scale
    // carried past the octave: 8 gives 12, 9 gives 14, 13 gives 21.
    static const std::array<int32_t, 14> steps = {-1, 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21};
    // Only one or two digits get through, so std::stoi below can neither throw nor overflow.
    if (number.empty() || number.size() > 2 || !std::isdigit(static_cast<unsigned char>(number[0])) ||
        (number.size() == 2 && !std::isdigit(static_cast<unsigned char>(number[1]))))
        return false;
    const int degree = std::stoi(number);
    if (degree < 1 || degree > 13)
        return false;
    // The result can fall outside 0..11, as "b1" gives -1 and "9" gives 14. Callers deal with
    // that: the interval list drops such values, the bass wraps them into the octave.
    semitones = steps[static_cast<size_t>(degree)] + shift;
    return true;
}

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool shorthandTones(const std::string& name, int32_t& tones) {
    for (const auto& [shorthand, set] : shorthands) {
        if (name == shorthand) {
            tones = set;
            return true;
        }
    }
    return false;
}

bool parseHarteChord(const std::string& label, HarteChord& chord, std::string& reason) {
    // The reset comes first, so a label that fails further down leaves the kind at NoChord, though
    // the root may already be set. The return value, not the kind, tells a malformed label from
    // "N".
    chord = HarteChord{};
    if (label == "N") {
        chord.kind = HarteChord::Kind::NoChord;
        return true;
    }
    if (label == "X") {
        chord.kind = HarteChord::Kind::Unknown;
        return true;
    }
    static const std::array<int32_t, 7> letterPitch = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (label.empty() || label[0] < 'A' || label[0] > 'G') {
        reason = "a chord label starts with a root A..G, or is N or X";
        return false;
    }
    size_t at = 1;
    int32_t root = letterPitch[static_cast<size_t>(label[0] - 'A')];
    const char accidental = at < label.size() ? label[at] : '\0';
    if (accidental == '#' || accidental == 'b') {
        // Only repeats of the first sign are taken. In "C#b" the 'b' stays in the rest and fails
        // the ':' check below.
        while (at < label.size() && label[at] == accidental) {
            root += accidental == '#' ? 1 : -1;
            ++at;
        }
    }
    // The remainder keeps its sign in C++, hence the added 12: "Cb" is -1 and becomes 11.
    chord.root = ((root % 12) + 12) % 12;

    std::string rest = label.substr(at);
    std::string bassText = "1";
    const size_t slash = rest.find('/');
    // The bass is cut off before the list is looked for, so that a list's ')' is the last
    // character left. A slash with nothing after it leaves an empty bass, which is refused at the
    // end.
    if (slash != std::string::npos) {
        bassText = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    std::string list;
    bool hasList = false;
    const size_t open = rest.find('(');
    if (open != std::string::npos) {
        // This also rules out a lone '(' at the end, so the length computed below cannot go under
        // zero.
        if (rest.back() != ')') {
            reason = "an interval list ends with ')'";
            return false;
        }
        list = rest.substr(open + 1, rest.size() - open - 2);
        rest = rest.substr(0, open);
        hasList = true;
    }
    // "C" and "C:" are major, while "C:(3,5)" starts from the root alone and takes its other tones
    // from the list.
    std::string quality = hasList ? "" : "maj";
    if (!rest.empty()) {
        if (rest[0] != ':') {
            reason = "the root is followed by ':', '(' or '/'";
            return false;
        }
        if (rest.size() > 1)
            quality = lowered(rest.substr(1));
    }
    int32_t tones = 0;
    if (!quality.empty() && !shorthandTones(quality, tones)) {
        reason = "unknown chord quality \"" + quality + "\"";
        return false;
    }
    // The root, the quality's tones and every listed degree (+1, or -1 when omitted) are
    // summed per semitone; what stays above 0 sounds. So "*3" removes a quality's third.
    std::array<int, 12> count{};
    // The root is counted once even when there is no quality, where tones is still 0.
    for (int s = 0; s < 12; ++s)
        count[static_cast<size_t>(s)] = ((tones | 1) >> s) & 1;
    size_t from = 0;
    // One pass per item, left at the item with no comma after it. An empty item, as in "()" or
    // after a trailing comma, is no degree and fails the label.
    while (hasList) {
        const size_t comma = list.find(',', from);
        std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        const bool omit = !item.empty() && item[0] == '*';
        if (omit && quality.empty()) {
            reason = "an omitted interval needs a quality";
            return false;
        }
        int32_t semitones = 0;
        if (!degreeSemitones(omit ? item.substr(1) : item, semitones)) {
            reason = "invalid interval \"" + item + "\"";
            return false;
        }
        // A listed 9 is 14 semitones and is dropped here, whereas the shorthand "9" does bring in
        // bit 2.
        if (semitones >= 0 && semitones < 12)
            count[static_cast<size_t>(semitones)] += omit ? -1 : 1;
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    tones = 0;
    for (int s = 0; s < 12; ++s)
        if (count[static_cast<size_t>(s)] > 0)
            tones |= 1 << s;
    int32_t bass = 0;
    if (!degreeSemitones(bassText, bass)) {
        reason = "invalid bass \"" + bassText + "\"";
        return false;
    }
    chord.kind = HarteChord::Kind::Chord;
    chord.tones = tones;
    // The bass wraps instead of being dropped: "/9" is 14 and becomes 2.
    chord.bass = ((bass % 12) + 12) % 12;
    // The bass joins only this set. Keeping it out of tones lets chordTypeOf give an inversion the
    // same type as its root position.
    chord.intervals = chord.tones | (1 << chord.bass);
    return true;
}

ChordValue chordTypeOf(const HarteChord& chord) {
    if (chord.kind != HarteChord::Kind::Chord)
        return ChordValue{};
    const ChordMap& map = processChordMap();
    for (const auto& [mask, type] : map) {
        if (mask == chord.tones)
            return ChordValue{chord.root, mask};
    }
    // The sixth chords of the map have no fifth.
    const int32_t fifth = 1 << 7;
    // Reached only when no type matched exactly. For "C:maj6", {0,4,7,9} without the fifth is
    // {0,4,9}, and that smaller set is returned as the type.
    if ((chord.tones & fifth) != 0) {
        const int32_t withoutFifth = chord.tones & ~fifth;
        if (withoutFifth == bits({0, 4, 9}) || withoutFifth == bits({0, 3, 9}))
            return ChordValue{chord.root, withoutFifth};
    }
    return ChordValue{};
}

} // namespace tonalyx
