// Texts of the block reports.
#include "run/block_fields.h"

#include <algorithm>
#include <cstdio>

#include "engine/chord_map.h"
#include "engine/detection_result.h"

namespace tonalyx {

std::string keyName(int32_t key) {
    // Both name tables are indexed by key, so anything outside 0..11 has to leave here.
    if (key < 0 || key > 11)
        return "";
    return keyUsesFlats(key) ? flatNames[static_cast<size_t>(key)] : sharpNames[static_cast<size_t>(key)];
}

std::string keyTonicName(const MusicalKey& key) {
    if (!key.valid())
        return "";
    const size_t tonic = static_cast<size_t>(key.tonic);
    // The tonic's number alone does not settle the spelling; the relative major's signature does.
    // F sharp minor shares A major's sharps, so tonic 6 reads "F#".
    return keyUsesFlats(key.relativeMajor()) ? flatNames[tonic] : sharpNames[tonic];
}

std::string keyModeName(const MusicalKey& key) {
    if (!key.valid())
        return "";
    return key.minor ? "minor" : "major";
}

std::string musicalKeyName(const MusicalKey& key) {
    return key.valid() ? keyTonicName(key) + " " + keyModeName(key) : "";
}

int32_t keyScoreOf(const DetectionResult& result) {
    // A key number beyond the end of keyScores counts as no key, which keeps the index below
    // within range.
    if (result.key < 0 || static_cast<size_t>(result.key) >= result.keyScores.size())
        return 0;
    return result.keyScores[static_cast<size_t>(result.key)];
}

double chordMargin(const DetectionResult& result) {
    // The first score is the divisor below, so it has to be above 0.
    if (result.chords.empty() || result.chords.front().score <= 0)
        return 0.0;
    const double first = result.chords.front().score;
    double other = 0.0;
    for (size_t i = 1; i < result.chords.size(); ++i)
        other = std::max(other, static_cast<double>(result.chords[i].score));
    // Scores of 80 and 60 give 0.25. A later candidate that outscores the first would make the
    // difference negative, and the clamp turns that into 0.
    return std::clamp((first - other) / first, 0.0, 1.0);
}

std::string blockSeconds(const DetectionResult& result) {
    char text[48];
    // Without a sample rate the time reads "0.000000" instead of dividing by zero.
    const double seconds =
        result.sampleRate > 0 ? static_cast<double>(result.position.u.sample) / result.sampleRate : 0.0;
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

} // namespace tonalyx
