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

// What a file holds, judged by its content and not by its name.
enum class WaveContent {
    analysable,  // a 16- or 24-bit PCM WAV file with a data chunk: read as it is
    convertible, // another format, or a WAV file of another sample type: for the converter
    unreadable,  // a WAV file of PCM samples (or one that cannot be told apart) the reader refuses
};

// Only what is recognisably of another format goes to the converter: no RIFF, RF64 or
// BW64 header at all, another RIFF form (AVI), a WAVE whose samples are not integer PCM,
// or a readable PCM WAVE of another sample size. A broken PCM WAVE file is the reader's
// to report, with its reason in problem, since the converter would only say "Invalid data".
WaveContent waveContentOf(const std::string& path, std::string* problem = nullptr);

} // namespace tonalyx
