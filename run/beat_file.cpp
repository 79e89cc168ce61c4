// Writing and reading beats files.
#include "run/beat_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/errors.h"
#include "engine/reference/text_file.h"
#include "engine/reference/text_lines.h"

namespace tonalyx {

namespace {

constexpr size_t beatLineLimit = 4096;

// strtod must consume the whole text, so "1.5x" fails. It also accepts "nan" and "inf", which
// isfinite turns away. errno is cleared first because strtod sets it on a range error but never
// resets it.
bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(seconds) &&
           seconds >= 0;
}

// Accepts whole numbers from 1 to 64; "3.0" fails because strtol stops at the dot. place is left
// untouched on failure.
bool parsePlace(const std::string& text, int& place) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || value < 1 || value > 64)
        return false;
    place = static_cast<int>(value);
    return true;
}

} // namespace

// Times are rounded to the microsecond, so a track read back can differ from the one written by up
// to half of that.
std::string beatFileText(const BeatTrack& track) {
    std::string text;
    char line[64];
    for (const Beat& beat : track) {
        std::snprintf(line, sizeof line, "%.6f\t%d\n", beat.seconds, beat.beatInBar);
        text += line;
    }
    return text;
}

BeatTrack readBeatFile(const std::filesystem::path& path) {
    TextFile file;
    const TextFile::Status status = file.open(path.string());
    if (status != TextFile::Status::Open)
        throw TextException("unable to read the beats file " + TextFile::describe(path.string(), status));
    BeatTrack track;
    std::string line;
    int number = 0;
    bool nul = false;
    while (readTextLine(file.stream(), line, beatLineLimit, &nul)) {
        ++number;
        // Always throws, so the code after a call to it can rely on the check having passed.
        // number is captured by reference and names the current line.
        const auto refuse = [&](const std::string& why) {
            throw TextException("invalid line in beats file " + path.string() + ", line " +
                                std::to_string(number) + ": " + why);
        };
        if (nul)
            refuse("it holds a NUL byte");
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // Blank lines are skipped after being counted, so the line number in a message matches the
        // one an editor shows.
        if (words.empty())
            continue;
        Beat beat;
        // The count is tested first, which keeps words[0] and words[1] from being read on a short
        // line.
        if (words.size() != 2 || !parseSeconds(words[0], beat.seconds) ||
            !parsePlace(words[1], beat.beatInBar))
            refuse("a beat is its time in seconds and its place in the bar (1 the first), \"12.345000\t1\"");
        // Equal times are accepted; only a step backwards is refused.
        if (!track.empty() && beat.seconds < track.back().seconds)
            refuse("the beats go back in time");
        track.push_back(beat);
    }
    return track;
}

} // namespace tonalyx
