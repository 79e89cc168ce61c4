// The converter of media files: the program's private temporary folder and the ffmpeg
// that converts other audio and video files into 16-bit 44100 Hz PCM WAV files there.
// The main dialog owns the program's one converter and prepares it at start-up. Runs
// on the user-interface thread; a conversion blocks for at most 20 s.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonalyx {

class MediaConverter {
public:
    // Longest a converter may take to start, and then to finish (ms).
    static constexpr int timeLimitMs = 20000;

    // Prepares the temporary folder (emptied of WAV files) and finds the converter,
    // unless one was chosen. False with a conversion code when either is missing.
    bool initConversion(int32_t& code);
    // Converts source into the temporary folder as <base name>.wav, replacing an
    // earlier output of that name. False with a conversion code on failure.
    bool convertToWave(const std::string& source, std::string& outputPath, int32_t& code) const;
    bool deleteTempWaveFiles(int32_t& code) const;

    // The converter's argument list for one job (no shell is involved).
    static std::vector<std::string> converterArguments(const std::string& source, const std::string& output);

    // The converter in use and the temporary folder of the converted files.
    const std::filesystem::path& converterPath() const { return converter; }
    const std::filesystem::path& tempFolder() const { return folder; }
    // Chooses the converter explicitly, for a packaged copy or a test; an empty path
    // lets initConversion look for one again.
    void setConverterPath(const std::filesystem::path& path) { converter = path; }

private:
    std::filesystem::path folder;
    std::filesystem::path converter;
};

} // namespace tonalyx
