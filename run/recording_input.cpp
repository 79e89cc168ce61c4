// Taking a recording as it is, or converting it into the per-user cache first.
#include "run/recording_input.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <atomic>

#include "audio/wave_file.h"
#include "platform/media_converter.h"
#include "run/media_conversion.h"

namespace tonalyx {

bool isAnalysableWave(const std::string& path) {
    return waveContentOf(path) == WaveContent::analysable;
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
    // What is not there (or a folder), and a WAV file the reader refuses, are for the run
    // to report with the reader's reason, as it always did.
    if (!std::filesystem::is_regular_file(source, error) || waveContentOf(source) != WaveContent::convertible)
        return true;
    MediaConverter converter;
    int32_t code = 0;
    const auto failed = [&](const std::string& detail) {
        // A converter that ran and gave up did start: say that the conversion failed.
        const std::string what =
            converter.converterRan() ? std::string("the conversion failed") : conversionErrorText(code);
        reason = "unable to convert " + source + " into a PCM WAV file: " + what +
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
