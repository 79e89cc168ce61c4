// Reading a result's key and naming it.
#include "vamp/result_key.h"

#include "engine/detection_result.h"
#include "run/block_fields.h"

namespace tonalyx {

ResultKey keyOfResult(const DetectionResult& result) {
    if (result.key < 0 || result.key > 11)
        return ResultKey{};
    return ResultKey{result.key, KeyMode::MajorOrRelativeMinor};
}

std::string keyLabel(const ResultKey& key) {
    if (key.tonic < 0)
        return "N";
    if (key.mode == KeyMode::Minor)
        return keyName(key.tonic) + " minor";
    const std::string major = keyName(key.tonic) + " major";
    if (key.mode == KeyMode::Major)
        return major;
    return major + " / " + keyName((key.tonic + 9) % 12) + " minor";
}

float keyNumber(const ResultKey& key) {
    if (key.tonic < 0)
        return 0.0f;
    return static_cast<float>(key.tonic + (key.mode == KeyMode::Minor ? 13 : 1));
}

} // namespace tonalyx
