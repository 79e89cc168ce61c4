// Taking a recording as it is, or converting it into the per-user cache first.
#include "cli/recording_input.h"

#include <filesystem>
#include <system_error>

#include "audio/wave_file.h"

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
    (void)reason;
    return true;
}

} // namespace tonalyx
