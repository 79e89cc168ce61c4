// The converter of media files: the program's private folder and the ffmpeg that
// converts other audio and video files into 16-bit 44100 Hz PCM WAV files there.
// The main dialog owns the desktop's converter and prepares it at start-up; the command
// line makes one per recording. A conversion waits on the calling thread and calls its
// progress function every fiftieth of a second (the desktop handles its windows' events
// from there). Converters on several threads may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tonalyx {

class MediaConverter {
public:
    // Longest a converter may go without converting any further (ms). A long source
    // may take as long as it needs as long as it gets on, within the time limit below.
    static constexpr int defaultStallLimitMs = 20000;
    // Longest a whole conversion may take, beside the stall limit: the larger of the
    // shortest limit and so many times the source's length (as the converter reports it;
    // the shortest limit alone while it is unknown), plus the stall limit. A converter
    // that reports progress without end is stopped by it.
    static constexpr int defaultShortestTimeLimitMs = 60000;
    static constexpr double defaultTimeLimitPerSourceSecond = 4.0;

    // Told every fiftieth of a second how many seconds of the source are
    // converted (-1 before the first report) and how long it is (0 while unknown).
    // Returns false to cancel the conversion.
    using ProgressFunction = std::function<bool(double convertedSeconds, double totalSeconds)>;

    // Prepares the temporary folder (emptied of WAV files) and finds the converter,
    // unless one was chosen. False with a conversion code when either is missing.
    bool initConversion(int32_t& code);
    // Converts source into the temporary folder as <base name>.wav, replacing an
    // earlier output of that name. False with a conversion code on failure (see
    // failureDetail), or with conversionCancelled when progress asked to stop. A
    // converter that ended, failed, stalled, took too long or was cancelled leaves
    // nothing running: its whole process group is ended.
    // outputName, when given, is the base name of the output instead of the source's.
    bool convertToWave(const std::string& source, std::string& outputPath, int32_t& code,
                       const ProgressFunction& progress = {}, const std::string& outputName = {});
    // Prepares the temporary folder and finds the converter, as initConversion does,
    // without emptying the folder (another program may be using its files).
    bool findConverter(int32_t& code);
    bool deleteTempWaveFiles(int32_t& code) const;

    // The converter's argument list for one job (no shell is involved).
    static std::vector<std::string> converterArguments(const std::string& source, const std::string& output);

    // Why the last failure happened, in words for the user: the converter's last error
    // line, the missing program or the folder's problem. Empty when there is nothing to add.
    const std::string& failureDetail() const { return detail; }
    // True when the last failure was the converter's own: it started and ended with an error
    // (code conversionStartFailed all the same, which is the code the desktop's box shows).
    bool converterRan() const { return ranAndFailed; }

    // The converter in use and the temporary folder of the converted files.
    const std::filesystem::path& converterPath() const { return converter; }
    const std::filesystem::path& tempFolder() const { return folder; }
    // Chooses the converter explicitly, for a packaged copy or a test; an empty path
    // lets initConversion look for one again.
    void setConverterPath(const std::filesystem::path& path) { converter = path; }
    void setStallLimit(int ms) { stallLimitMs = ms; }
    void setTimeLimit(int shortestMs, double perSourceSecond) {
        shortestTimeLimitMs = shortestMs;
        timeLimitPerSourceSecond = perSourceSecond;
    }

private:
    std::filesystem::path folder;
    std::filesystem::path converter;
    std::string folderProblem;
    std::string detail;
    bool ranAndFailed = false;
    int stallLimitMs = defaultStallLimitMs;
    int shortestTimeLimitMs = defaultShortestTimeLimitMs;
    double timeLimitPerSourceSecond = defaultTimeLimitPerSourceSecond;
};

} // namespace tonalyx
