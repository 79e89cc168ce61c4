// qm-dsp's key detector over a whole recording.
#include "bench/qm_key_track.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audio/wave_file.h"
#include "engine/pcm_frames.h"

namespace tonalyx {

namespace {

// GetKeyMode's key numbers: 1..12 the major keys from C up, 13..24 the minor ones.
MusicalKey keyOfNumber(int number) {
    // Out-of-range numbers give the default key. The final vote relies on this when it passes 0
    // because no block had a key.
    if (number < 1 || number > 24)
        return MusicalKey{};
    // The tonic counts from 0 at C: 1 gives 0 major, 12 gives 11 major, 13 gives 0 minor and 24
    // gives 11 minor.
    return {(number - 1) % 12, number > 12};
}

} // namespace

// Feeds the recording to the detector one hop at a time, adds one span per hop and takes the most
// frequent key as the global one. On false, why holds the reason; after a read error track keeps
// the spans found so far, with no global key chosen.
bool qmKeyTrack(const std::filesystem::path& wav, QmKeyTrack& track, std::string& why) {
    track = QmKeyTrack{};
    WaveReadState state;
    WaveFormatRecord record;
    if (openWaveFile(wav, state, record) != 0 || findDataChunk(state) != 0) {
        why = wav.string() + ": " + (state.problem != nullptr ? state.problem : "cannot be opened");
        return false;
    }
    const WaveFormat& format = record.format;
    if ((format.bitsPerSample != 16 && format.bitsPerSample != 24) || format.channels < 1) {
        why = wav.string() + ": only 16- and 24-bit PCM is read";
        return false;
    }
    const int32_t channels = format.channels;
    const int32_t frameBytes = channels * format.bitsPerSample / 8;
    // foldBlock sums the first two channels (one alone for mono).
    const double scale = 1.0 / ((format.bitsPerSample == 16 ? 32768.0 : 8388608.0) * (channels > 1 ? 2 : 1));

    GetKeyMode detector(static_cast<int>(format.samplesPerSec), 440.0f, 10.0, 10.0);
    const uint32_t blockFrames = detector.getBlockSize();
    const uint32_t hopFrames = detector.getHopSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(hopFrames) * frameBytes);
    std::vector<double> block(blockFrames, 0.0);
    // 25 slots let the key numbers 1 to 24 index directly; slot 0 is never raised and stands for
    // no key.
    std::array<int64_t, 25> counts{};
    int64_t frame = 0;
    bool more = true;
    // Blocks of blockFrames every hopFrames; the hop is the block length in qm-dsp's
    // detector, which the shift below allows for should it ever be shorter.
    while (more) {
        uint32_t got = 0;
        if (readWaveData(state, static_cast<uint32_t>(bytes.size()), bytes.data(), got) != 0) {
            why = wav.string() + ": " + (state.problem != nullptr ? state.problem : "read failed");
            return false;
        }
        // Whole frames only: bytes of an incomplete last frame are dropped, and less than one
        // frame ends the loop.
        const int32_t frames = static_cast<int32_t>(got / static_cast<uint32_t>(frameBytes));
        if (frames == 0)
            break;
        more = frames == static_cast<int32_t>(hopFrames);
        // Moves the newest samples to the front. With a hop as long as the block nothing moves and
        // fresh is 0; with a block of 8 and a hop of 4, the last 4 move and fresh is 4.
        std::copy(block.begin() + hopFrames, block.end(), block.begin());
        const size_t fresh = blockFrames - hopFrames;
        // Clears the part about to be filled, so a short last read is padded with silence, not
        // with old samples.
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(fresh), block.end(), 0.0);
        pcm_frames::foldBlock(
            bytes.data(), frames, channels, format.bitsPerSample, false,
            [&](int32_t k, int32_t value) { block[fresh + static_cast<size_t>(k)] = value * scale; });
        const int number = detector.process(block.data());
        const MusicalKey key = keyOfNumber(number);
        const double start = static_cast<double>(frame) / format.samplesPerSec;
        // Advances by the frames read, not by the hop, so the last span ends where the sound does.
        frame += frames;
        const double end = static_cast<double>(frame) / format.samplesPerSec;
        track.spans.push_back({start, end, key, 0});
        if (number >= 1 && number <= 24)
            counts[static_cast<size_t>(number)] += 1;
    }
    // The strict comparison gives a tie to the lower number, so a major key wins over a minor one
    // with equal counts. With no counts at all best stays 0.
    int best = 0;
    for (int number = 1; number <= 24; ++number)
        if (counts[static_cast<size_t>(number)] > counts[static_cast<size_t>(best)])
            best = number;
    track.global = keyOfNumber(best);
    return true;
}

} // namespace tonalyx
