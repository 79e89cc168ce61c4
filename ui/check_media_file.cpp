// Classifies a chosen file: plays as it is, needs conversion, missing, or unusable.
#include "ui/media_conversion.h"

#include "audio/wave_file.h"
#include "ui/path_parts.h"

#include <algorithm>
#include <system_error>

namespace tonalyx {

// Sorts a path by cheap checks first: existence, then the extension table, and only for directly
// playing types the file's own header. An unreadable header, a missing data chunk or more than two
// channels make it invalid rather than convertible.
int32_t checkMediaFile(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) {
        return kMediaMissing;
    }
    std::string extension = splitPath(path).extension;
    // Folds ASCII letters only, whatever the locale, so "WAV" matches a table entry "wav".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    const auto& table = mediaExtensions();
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const MediaExtension& e) { return extension == e.extension; });
    if (entry == table.end()) {
        return kMediaInvalidFormat;
    }
    if (!entry->playsDirectly) {
        return kMediaNeedsConversion;
    }
    WaveReadState state;
    WaveFormatRecord format;
    if (openWaveFile(path, state, format) != 0) {
        return kMediaInvalidFormat;
    }
    // The result is kept so that the file is closed before either outcome returns.
    const bool dataFound = findDataChunk(state) == 0;
    closeWaveFile(state);
    if (!dataFound) {
        return kMediaInvalidFormat;
    }
    if (format.format.channels != 1 && format.format.channels != 2) {
        return kMediaInvalidFormat;
    }
    if (format.format.samplesPerSec == 44100 && format.format.bitsPerSample == 16) {
        return kMediaPlayable;
    }
    // A readable mono or stereo file in another format, such as 48000 Hz or 24 bits.
    return kMediaNeedsConversion;
}

} // namespace tonalyx
