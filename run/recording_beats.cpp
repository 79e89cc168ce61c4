// Reading a recording's samples for the beat stage.
#include "run/recording_beats.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "core/errors.h"
#include "engine/pcm_frames.h"

namespace tonalyx {

namespace {

// The reader's own reason wins over the fallback. This never returns, so callers need no error
// path after it.
[[noreturn]] void unreadable(const std::filesystem::path& wave, const WaveReadState& state,
                             const char* fallback) {
    throw TextException("unable to read the beats of " + wave.string() + ": " +
                        (state.problem != nullptr ? state.problem : fallback));
}

} // namespace

// Calls begin once, after the format is accepted, then take for each block. The samples handed to
// take are valid only during that call, since the next block overwrites them.
void readMonoSamples(const std::filesystem::path& wave, const std::function<void(double sampleRate)>& begin,
                     const std::function<void(const float* samples, size_t count)>& take) {
    WaveReadState state;
    WaveFormatRecord record;
    if (openWaveFile(wave, state, record) != 0 || findDataChunk(state) != 0)
        unreadable(wave, state, "the file cannot be opened");
    const WaveFormat& format = record.format;
    // This check also keeps the divisions below sound: without a channel, frameBytes would be
    // zero.
    if ((format.bitsPerSample != 16 && format.bitsPerSample != 24) || format.channels < 1 ||
        format.samplesPerSec == 0)
        unreadable(wave, state, "only 16- and 24-bit PCM is read");
    const int32_t channels = format.channels;
    const int32_t sampleBytes = format.bitsPerSample / 8;
    const int32_t frameBytes = channels * sampleBytes;
    // Averages and normalises in one factor. For 16-bit stereo it is 1/65536, so samples of 16384
    // and 16384 sum to 32768 and give 0.5.
    const float scale =
        1.0f / ((format.bitsPerSample == 16 ? 32768.0f : 8388608.0f) * static_cast<float>(channels));

    begin(format.samplesPerSec);
    constexpr int32_t framesPerRead = 8192;
    // Room for whole frames: 8192 frames of 16-bit stereo take 32768 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(framesPerRead) * static_cast<size_t>(frameBytes));
    std::vector<float> mono(framesPerRead);
    for (;;) {
        uint32_t got = 0;
        if (readWaveData(state, static_cast<uint32_t>(bytes.size()), bytes.data(), got) != 0)
            unreadable(wave, state, "the read failed");
        // Rounds down to whole frames: 10 bytes of 4-byte frames give 2, and the rest is dropped.
        // Less than one frame ends the loop.
        const int32_t frames = static_cast<int32_t>(got / static_cast<uint32_t>(frameBytes));
        if (frames == 0)
            break;
        for (int32_t k = 0; k < frames; ++k) {
            const uint8_t* frame = bytes.data() + static_cast<size_t>(k) * static_cast<size_t>(frameBytes);
            // Wide enough for the sum of many full-scale 24-bit channels.
            int64_t sum = 0;
            for (int32_t c = 0; c < channels; ++c)
                sum += sampleBytes == 2 ? pcm_frames::read16(frame + c * sampleBytes)
                                        : pcm_frames::read24(frame + c * sampleBytes);
            mono[static_cast<size_t>(k)] = static_cast<float>(sum) * scale;
        }
        take(mono.data(), static_cast<size_t>(frames));
    }
}

// The analysis is built in the begin callback because the sample rate is known only then.
// readMonoSamples either calls begin or throws, so analysis is set by the time finish is reached.
BeatTrack recordingBeats(const std::filesystem::path& wave, BeatOptions options,
                         const std::atomic<bool>* cancel) {
    std::unique_ptr<BeatAnalysis> analysis;
    struct Cancelled {};
    try {
        readMonoSamples(
            wave, [&](double rate) { analysis = std::make_unique<BeatAnalysis>(rate, options); },
            [&](const float* samples, size_t count) {
                // Checked before each block of at most 8192 frames. Throwing is the way out of the
                // read loop, which has no stop signal; the local type keeps read failures out of
                // the catch below.
                if (cancel != nullptr && cancel->load())
                    throw Cancelled{};
                analysis->push(samples, count);
            });
    } catch (const Cancelled&) {
        return BeatTrack();
    }
    return analysis->finish();
}

} // namespace tonalyx
