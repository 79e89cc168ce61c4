// Media file check and conversion: decides whether a chosen file plays as it is, must
// be converted, or is unusable, and converts other audio and video files into 16-bit
// 44100 Hz PCM WAV files in the program's private temporary folder with ffmpeg.
// Runs on the user-interface thread; the conversion blocks for at most 20 s.
#pragma once

#include <cstdint>
#include <filesystem>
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

int32_t checkMediaFile(const std::string& path);

// Prepares the temporary folder (emptied of WAV files) and finds the converter.
bool initConversion(int32_t& code);
bool convertToWave(const std::string& source, std::string& outputPath, int32_t& code);
bool deleteTempWaveFiles(int32_t& code);
std::string conversionErrorText(int32_t code);

// The converter's argument list for one job (no shell is involved).
std::vector<std::string> converterArguments(const std::string& source, const std::string& output);

// The converter in use and the temporary folder of the converted files.
std::filesystem::path converterPath();
std::filesystem::path conversionTempFolder();
// Chooses the converter explicitly, for a packaged copy or a test.
void setConverterPath(const std::filesystem::path& path);

} // namespace tonalyx
