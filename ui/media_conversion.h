// What a chosen media file is: whether it plays as it is, must be converted (see
// MediaConverter) or is unusable; the accepted extensions and the open dialog's
// filter; and the conversion result codes with their texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

// Conversion result codes; their texts come from conversionErrorText.
inline constexpr int32_t kConversionSuccessful = 0;
inline constexpr int32_t kConversionUnknownError = 1;
inline constexpr int32_t kConversionHelperNotFound = 3;
inline constexpr int32_t kConversionSourceNotFound = 4;
inline constexpr int32_t kConversionDeleteDuplicateFailed = 5;
inline constexpr int32_t kConversionTempFolderError = 7;
inline constexpr int32_t kConversionCannotLocateConverter = 8;
inline constexpr int32_t kConversionStartFailed = 10;
inline constexpr int32_t kConversionOutputMissing = 12;
inline constexpr int32_t kConversionTimedOut = 13;

// checkMediaFile results.
inline constexpr int32_t kMediaPlayable = 0;
inline constexpr int32_t kMediaMissing = 1;
inline constexpr int32_t kMediaNeedsConversion = 2;
inline constexpr int32_t kMediaInvalidFormat = 3;

inline constexpr int kConversionTimeLimitMs = 20000;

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
