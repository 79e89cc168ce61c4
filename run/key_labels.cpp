// Reading global key and key-lab files.
#include "run/key_labels.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "engine/reference/text_file.h"
#include "engine/reference/text_lines.h"

namespace tonalyx {

namespace {

// Longer than any key line.
constexpr size_t keyLineLimit = 4096;

// Times written rounded in two lines may overlap by this much, as in .lab files.
constexpr double keyOverlapTolerance = 0.001;

// Names are in lower case because parseKey lowers the tonic before comparing. Two spellings of one
// pitch share a number from 0 to 11, so C# and Db make equal keys. Other spellings, such as Cb or
// E#, are unknown tonics.
constexpr std::array<std::pair<std::string_view, int32_t>, 17> tonics = {{
    {"c", 0},
    {"c#", 1},
    {"db", 1},
    {"d", 2},
    {"d#", 3},
    {"eb", 3},
    {"e", 4},
    {"f", 5},
    {"f#", 6},
    {"gb", 6},
    {"g", 7},
    {"g#", 8},
    {"ab", 8},
    {"a", 9},
    {"a#", 10},
    {"bb", 10},
    {"b", 11},
}};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The whole word must be a number: "1.5s" fails because strtod stops at the s. "inf" and "nan"
// parse without an error and are caught by isfinite. The output may be overwritten even when the
// result is false.
bool readSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(seconds);
}

// The file's lines split into words, with their numbers; blank and comment lines left out.
std::vector<std::pair<int32_t, std::vector<std::string>>> wordLines(const std::string& path) {
    TextFile file;
    const TextFile::Status status = file.open(path);
    if (status != TextFile::Status::Open)
        throw TextException("unable to read the key file " + TextFile::describe(path, status));
    std::vector<std::pair<int32_t, std::vector<std::string>>> lines;
    std::string line;
    int32_t number = 0;
    bool nul = false;
    while (readTextLine(file.stream(), line, keyLineLimit, &nul)) {
        // Counted before any line is skipped, so messages give the line's place in the file,
        // comments and blank lines included.
        ++number;
        // Tested before the line is split, so a NUL byte is refused in a comment line too.
        if (nul)
            throw TextException("invalid line in key file " + path + ", line " + std::to_string(number) +
                                ": it holds a NUL byte");
        // Splitting at whitespace also removes a carriage return left at the end of the line.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // The empty test must stand first, as words[0] does not exist on a blank line. An indented
        // '#' also starts a comment, since the first word is what counts.
        if (words.empty() || words[0][0] == '#')
            continue;
        lines.emplace_back(number, std::move(words));
    }
    return lines;
}

} // namespace

// The key is reset first, so "X" succeeds with a key that has no tonic. On failure the tonic is
// negative and why holds the reason; on success why is left alone.
bool parseKey(const std::vector<std::string>& words, MusicalKey& key, std::string& why) {
    key = MusicalKey{};
    if (words.size() == 1 && lowered(words[0]) == "x")
        return true;
    if (words.size() != 2) {
        why = "a key is a tonic and a mode (\"C major\") or X";
        return false;
    }
    // Only the tonic is matched in any case: "bb minor" gives tonic 10 with minor set, while "Bb
    // Minor" fails at the mode.
    const std::string tonic = lowered(words[0]);
    for (const auto& [name, pitch] : tonics)
        if (name == tonic)
            key.tonic = pitch;
    if (key.tonic < 0) {
        why = "unknown tonic \"" + words[0] + "\"";
        return false;
    }
    if (words[1] != "major" && words[1] != "minor") {
        // The tonic was already found, so it is taken back; otherwise a refused key would still
        // look like a real one.
        key.tonic = -1;
        why = "the mode is major or minor, not \"" + words[1] + "\"";
        return false;
    }
    key.minor = words[1] == "minor";
    return true;
}

MusicalKey readKeyFile(const std::string& path) {
    const auto lines = wordLines(path);
    // Comments and blank lines are not counted, so they may surround the key; a file with nothing
    // else fails with 0 keys.
    if (lines.size() != 1)
        throw TextException("invalid key file " + path + ": it holds " + std::to_string(lines.size()) +
                            " keys, not one");
    MusicalKey key;
    std::string why;
    if (!parseKey(lines[0].second, key, why))
        throw TextException("invalid line in key file " + path + ", line " + std::to_string(lines[0].first) +
                            ": " + why);
    return key;
}

std::vector<KeySpan> readKeyLabFile(const std::string& path) {
    std::vector<KeySpan> spans;
    for (const auto& [number, words] : wordLines(path)) {
        const std::string where = "invalid line in key file " + path + ", line " + std::to_string(number);
        KeySpan span;
        span.line = number;
        std::string why;
        // The size test guards the indexing after it. A span of zero length is accepted, a
        // negative start or an end before the start is not.
        if (words.size() < 3 || !readSeconds(words[0], span.start) || !readSeconds(words[1], span.end) ||
            span.start < 0 || span.end < span.start)
            throw TextException(where + " (start end key expected)");
        // Everything after the two times is the key: "0 1.5 A minor" passes on two words, "0 1.5
        // X" one.
        if (!parseKey(std::vector<std::string>(words.begin() + 2, words.end()), span.key, why))
            throw TextException(where + ": " + why);
        // After a span ending at 12.346 a start of 12.3455 is accepted and 12.344 refused. Gaps
        // between spans are allowed.
        if (!spans.empty() && span.start < spans.back().end - keyOverlapTolerance)
            throw TextException(where + ": it starts before line " + std::to_string(spans.back().line) +
                                " ends");
        spans.push_back(span);
    }
    return spans;
}

} // namespace tonalyx
