// Taking a recording as it is, or converting it into the per-user cache first.
#include "cli/recording_input.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <atomic>

#include "audio/wave_file.h"
#include "platform/media_converter.h"
#include "run/media_conversion.h"

namespace tonalyx {

bool isAnalysableWave(const std::string& path) {
    WaveReadState state;
    WaveFormatRecord record;
    const bool readable = openWaveFile(path, state, record) == 0 && findDataChunk(state) == 0;
    closeWaveFile(state);
    if (!readable)
        return false;
    const WaveFormat& format = record.format;
    // The extensible form names its sample type in the first two bytes of its sub-format.
    const bool pcm =
        format.formatTag == waveFormatPcm || (format.formatTag == 0xFFFE && record.extra.size() >= 8 &&
                                              record.extra[6] == 1 && record.extra[7] == 0);
    return pcm && (format.bitsPerSample == 16 || format.bitsPerSample == 24) && format.channels > 0;
}

RecordingInput::~RecordingInput() {
    if (!convertedFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(convertedFile, ignored);
    }
}

bool RecordingInput::prepare(const std::string& source, std::string& reason) {
    wave = source;
    std::error_code error;
    // What is not there (or a folder) is for the run to report, as it always did.
    if (!std::filesystem::is_regular_file(source, error) || isAnalysableWave(source))
        return true;
    MediaConverter converter;
    int32_t code = 0;
    const auto failed = [&](const std::string& detail) {
        reason = "unable to convert " + source + " into a PCM WAV file: " + conversionErrorText(code) +
                 (detail.empty() ? std::string() : " (" + detail + ")");
        return false;
    };
    if (!converter.findConverter(code))
        return failed(converter.failureDetail().empty() && code == conversionCannotLocateConverter
                          ? "ffmpeg was not found: install the ffmpeg package"
                          : converter.failureDetail());
    // A name of its own: other runs, also of recordings of the same name, convert beside it.
    static std::atomic<unsigned> counter{0};
    const std::string name = std::filesystem::path(source).stem().string() + "-" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    std::string output;
    if (!converter.convertToWave(source, output, code, {}, name))
        return failed(converter.failureDetail());
    convertedFile = output;
    wave = output;
    what = "not a 16- or 24-bit PCM WAV file: converted with ffmpeg into " + output +
           " (16-bit, 44100 Hz), removed after the run";
    return true;
}

} // namespace tonalyx
