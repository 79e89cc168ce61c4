// Reading a result's key and naming it.
#include "vamp/result_key.h"

#include "engine/detection_result.h"
#include "run/block_fields.h"

namespace tonalyx {

ResultKey keyOfResult(const DetectionResult& result) {
    if (result.localKey.valid())
        return ResultKey{result.localKey.tonic, result.localKey.minor ? KeyMode::Minor : KeyMode::Major};
    if (result.key < 0 || result.key > 11)
        return ResultKey{};
    return ResultKey{result.key, KeyMode::MajorOrRelativeMinor};
}

std::string keyLabel(const ResultKey& key) {
    if (key.tonic < 0)
        return "N";
    // A key with its mode is spelled by its signature, as the key files spell it.
    if (key.mode != KeyMode::MajorOrRelativeMinor)
        return musicalKeyName(MusicalKey{key.tonic, key.mode == KeyMode::Minor});
    return keyName(key.tonic) + " major / " + keyName((key.tonic + 9) % 12) + " minor";
}

float keyNumber(const ResultKey& key) {
    if (key.tonic < 0)
        return 0.0f;
    return static_cast<float>(key.tonic + (key.mode == KeyMode::Minor ? 13 : 1));
}

} // namespace tonalyx
