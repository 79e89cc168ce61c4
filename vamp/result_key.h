// The key a result names, as the key plugin shows it. The one place that reads the
// analyser's key: the improved mode's local key with its mode, or the default mode's
// DetectionResult::key, 0..11, a major key together with its relative minor.
#pragma once

#include <cstdint>
#include <string>

namespace tonalyx {

class DetectionResult;

enum class KeyMode { MajorOrRelativeMinor, Major, Minor };

struct ResultKey {
    int32_t tonic = -1; // pitch class of the major key's tonic (or the minor's); -1: none
    KeyMode mode = KeyMode::MajorOrRelativeMinor;
};

ResultKey keyOfResult(const DetectionResult& result);
// "C major / A minor", "Eb major", "C minor"; "N" for none.
std::string keyLabel(const ResultKey& key);
// 0 for none, 1..12 for the major keys from C (with their relative minors), 13..24 for the
// minor keys from C.
float keyNumber(const ResultKey& key);

} // namespace tonalyx
