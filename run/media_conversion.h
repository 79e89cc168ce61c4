// What a chosen media file is: whether it plays as it is, must be converted (see
// MediaConverter) or is unusable; the accepted extensions and the open dialog's
// filter; and the conversion result codes with their texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/conversion_codes.h"

namespace tonalyx {

// checkMediaFile results.
inline constexpr int32_t mediaPlayable = 0;
inline constexpr int32_t mediaMissing = 1;
inline constexpr int32_t mediaNeedsConversion = 2;
inline constexpr int32_t mediaInvalidFormat = 3;

struct MediaExtension {
    const char* extension;
    bool playsDirectly;
    bool video;
};

// The accepted extensions, in the order the open dialog lists them.
const std::vector<MediaExtension>& mediaExtensions();

// "Audio Files|*.wav;...|Video Files|*.wmv;*.mp4;|": description and pattern fields.
std::string mediaFileFilter();
// The same filter in the form a Qt file dialog takes ("Audio Files (*.wav *.mp3 ...);;...").
std::string mediaFileFilterForQt();

// Classifies a chosen file: plays as it is, needs conversion, missing, or unusable.
int32_t checkMediaFile(const std::string& path);

std::string conversionErrorText(int32_t code);

} // namespace tonalyx
