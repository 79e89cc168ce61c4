// A key with its mode: a tonic 0..11 (C = 0) and major or minor, or no key (tonic -1,
// written "X"). The improved mode's key stage names keys so, and the key scores read them
// from key files. The default mode's key (0..11) names a major key and its relative minor
// together; relativeMajor gives that index for a key here.
#pragma once

#include <cstdint>

namespace tonalyx {

struct MusicalKey {
    int32_t tonic = -1; // pitch class 0..11 (0 = C); -1 for "X", no key
    bool minor = false;
    bool operator==(const MusicalKey&) const = default;

    bool valid() const { return tonic >= 0 && tonic <= 11; }
    // The major key with the same signature (A minor: C); -1 for no key.
    int32_t relativeMajor() const {
        if (!valid())
            return -1;
        return minor ? (tonic + 3) % 12 : tonic;
    }
};

} // namespace tonalyx
