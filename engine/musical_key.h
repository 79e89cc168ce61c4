// A key with its mode, as the improved mode's key stage names one: a tonic 0..11 (C = 0)
// and major or minor, or no key (tonic -1). The default mode's key (0..11) names a major
// key and its relative minor together; relativeMajor gives that index for a key here.
#pragma once

#include <cstdint>

namespace tonalyx {

enum class KeyMode : int8_t { Major, Minor };

struct MusicalKey {
    int32_t tonic = -1; // 0..11, -1 for no key
    KeyMode mode = KeyMode::Major;

    bool valid() const { return tonic >= 0 && tonic <= 11; }
    // The major key with the same signature (A minor: C); -1 for no key.
    int32_t relativeMajor() const {
        if (!valid())
            return -1;
        return mode == KeyMode::Minor ? (tonic + 3) % 12 : tonic;
    }
    bool operator==(const MusicalKey& other) const {
        return tonic == other.tonic && (tonic < 0 || mode == other.mode);
    }
};

} // namespace tonalyx
