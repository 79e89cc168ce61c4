// Song blocks through the time stretcher into device frames.
#include "run/stretched_sound.h"

#include <algorithm>
#include <cmath>

#include "engine/pcm_frames.h"
#include "run/wave_player.h"

namespace tonalyx {

namespace {

// Full scale is 2 to the power 23 or 15, so the lowest sample value gives exactly -1.0 and the
// highest stays just below 1.0.
float sampleAt(const uint8_t* bytes, uint32_t sampleBytes) {
    return sampleBytes == 3 ? static_cast<float>(pcm_frames::read24(bytes)) / 8388608.0f
                            : static_cast<float>(pcm_frames::read16(bytes)) / 32768.0f;
}

// Rounds to the nearest step and clamps before narrowing, as the stretcher's output can pass full
// scale. At 16 bits 1.0 scales to 32768 and is held at 32767; unclamped, its two low bytes would
// read back as -32768. Bytes go out lowest first, so 0.5 at 24 bits (4194304) becomes 00 00 40.
void putSample(float value, uint8_t* bytes, uint32_t sampleBytes) {
    if (sampleBytes == 3) {
        const auto scaled =
            static_cast<int32_t>(std::clamp(std::lrint(value * 8388608.0f), -8388608L, 8388607L));
        bytes[0] = static_cast<uint8_t>(scaled);
        bytes[1] = static_cast<uint8_t>(scaled >> 8);
        bytes[2] = static_cast<uint8_t>(scaled >> 16);
        return;
    }
    const auto scaled = static_cast<int32_t>(std::clamp(std::lrint(value * 32768.0f), -32768L, 32767L));
    bytes[0] = static_cast<uint8_t>(scaled);
    bytes[1] = static_cast<uint8_t>(scaled >> 8);
}

} // namespace

// 150 percent gives 1.5. Zero and negative values count as 1 percent (0.01), which keeps the
// division by speed in feed from dividing by zero.
double speedFactor(int32_t speedPercent) {
    return std::max(speedPercent, 1) / 100.0;
}

// Twelve semitones double the frequency: 12 gives 2.0, -12 gives 0.5 and 0 gives 1.0.
double pitchFactor(int32_t semitones) {
    return std::exp2(semitones / 12.0);
}

// The stretcher handles one or two channels, while steps through PCM frames use format.channels.
// Bit depths other than 24 are taken as 16.
StretchedSound::StretchedSound(const WaveFormat& waveFormat)
    : format(waveFormat), channels(std::clamp<uint32_t>(waveFormat.channels, 1, 2)),
      sampleBytes(waveFormat.bitsPerSample == 24 ? 3 : 2),
      input(channels, std::vector<float>(TimeStretcher::maxProcessFrames)),
      output(channels, std::vector<float>(TimeStretcher::maxProcessFrames)) {
    // These pointers stay valid because the sample vectors are never resized after construction;
    // resizing one would mean collecting its pointers again.
    for (uint32_t c = 0; c < channels; ++c) {
        inputPointers.push_back(input[c].data());
        outputPointers.push_back(output[c].data());
    }
}

StretchedSound::~StretchedSound() = default;

// The stretcher is made once and kept, so a later start only changes the ratios and begins a new
// stream. The ratios are set before restart so that the padding is already fed at them.
bool StretchedSound::start(int32_t speedPercent, int32_t semitones, std::string& problem) {
    if (!stretcher) {
        stretcher = makeTimeStretcher(format.samplesPerSec, channels, problem);
        if (!stretcher)
            return false;
    }
    setRatios(speedPercent, semitones);
    restart();
    return true;
}

void StretchedSound::setRatios(int32_t speedPercent, int32_t semitones) {
    speed = speedFactor(speedPercent);
    if (stretcher)
        stretcher->setRatios(speed, pitchFactor(semitones));
}

// Leaves fed equal to pendingFrames with the input open, so needsBlock is true right after.
// expectedOutput goes back to zero with the stream, as the rounding in feed counts from its
// beginning.
void StretchedSound::restart() {
    pending = nullptr;
    pendingFrames = 0;
    fed = 0;
    pendingPieces.clear();
    pendingLast = false;
    inputEnded = false;
    finalGiven = false;
    isDrained = false;
    expectedOutput = 0.0;
    if (!stretcher)
        return;
    stretcher->reset();
    feedPadding();
}

void StretchedSound::feedPadding() {
    // Silence first, and as much output dropped, so that the output lines up with the input.
    for (uint32_t c = 0; c < channels; ++c)
        std::fill(input[c].begin(), input[c].end(), 0.0f);
    // The zeroed buffers serve each round, so a pad longer than maxProcessFrames goes in by parts.
    // Neither the pad nor the output dropped for it is noted with the player, which keeps the file
    // positions free of both.
    for (size_t left = stretcher->startPad(); left > 0;) {
        const size_t frames = std::min(left, TimeStretcher::maxProcessFrames);
        stretcher->process(inputPointers.data(), frames, false);
        left -= frames;
    }
    delayLeft = stretcher->startDelay();
}

// The pieces are copied but the bytes are only pointed to. An empty last block never reaches feed,
// so the end of the input is marked here and produce then sends the closing call.
void StretchedSound::setBlock(const uint8_t* bytes, int64_t frames, const std::vector<FilePiece>& pieces,
                              bool last) {
    pending = bytes;
    pendingFrames = frames;
    fed = 0;
    pendingPieces = pieces;
    pendingLast = last;
    if (frames == 0 && last)
        inputEnded = true;
}

void StretchedSound::endInput() {
    // Gives up the part of the block not fed yet, so produce goes straight on to closing the
    // stretcher.
    pendingFrames = fed;
    inputEnded = true;
}

// Feeds at most wanted frames, never past the end of the block or of the current piece. With
// pieces of 100 and 50 frames and fed at 120, the second piece is found at offset 100, at most 30
// frames are taken, and they are noted from its fileStart + 20.
void StretchedSound::feed(WavePlayer& player, size_t wanted) {
    // The piece the next frame comes from, so that one part is noted with one place.
    int64_t pieceOffset = 0;
    const FilePiece* piece = nullptr;
    for (const FilePiece& candidate : pendingPieces) {
        if (fed < pieceOffset + candidate.frames) {
            piece = &candidate;
            break;
        }
        pieceOffset += candidate.frames;
    }
    int64_t frames = std::min<int64_t>(static_cast<int64_t>(wanted), pendingFrames - fed);
    if (piece != nullptr)
        frames = std::min(frames, pieceOffset + piece->frames - fed);
    const uint32_t frameBytes = sampleBytes * format.channels;
    const uint8_t* from = pending + fed * frameBytes;
    for (int64_t f = 0; f < frames; ++f, from += frameBytes)
        for (uint32_t c = 0; c < channels; ++c)
            input[c][static_cast<size_t>(f)] = sampleAt(from + c * sampleBytes, sampleBytes);
    if (piece != nullptr) {
        const double before = expectedOutput;
        expectedOutput += static_cast<double>(frames) / speed;
        // The difference of rounded totals keeps rounding errors from adding up. At speed 1.5,
        // three parts of 100 frames are noted as 67, 66 and 67, together 200; rounding each alone
        // would give 201.
        player.noteStretchedFrames(piece->fileStart + (fed - pieceOffset), frames,
                                   std::llround(expectedOutput) - std::llround(before));
    }
    fed += frames;
    // The closing mark goes with the last real frames, so produce has no empty closing call to
    // make after them.
    const bool final = pendingLast && fed == pendingFrames;
    stretcher->process(inputPointers.data(), static_cast<size_t>(frames), final);
    if (final)
        finalGiven = inputEnded = true;
}

// Each pass does one thing: takes output that is ready, feeds input when there is none, or closes
// the stretcher once the input has ended. Output comes first, so input is fed only when nothing is
// left to retrieve.
uint32_t StretchedSound::produce(WavePlayer& player, uint8_t* destination, uint32_t frames) {
    if (!stretcher)
        return 0;
    const uint32_t frameBytes = sampleBytes * format.channels;
    uint32_t written = 0;
    while (written < frames && !isDrained) {
        const int64_t ready = stretcher->available();
        if (ready < 0) {
            isDrained = true;
            break;
        }
        if (ready > 0) {
            // While the start delay is being dropped nothing reaches destination, so the delay and
            // not the space left there sets the limit.
            const size_t room = delayLeft > 0 ? delayLeft : frames - written;
            const size_t take = std::min({static_cast<size_t>(ready), room, TimeStretcher::maxProcessFrames});
            const size_t got = stretcher->retrieve(outputPointers.data(), take);
            if (delayLeft > 0) {
                delayLeft -= std::min(delayLeft, got);
                continue;
            }
            for (size_t f = 0; f < got; ++f) {
                uint8_t* to = destination + (written + f) * frameBytes;
                // A device format with more than two channels gets the second channel repeated in
                // the rest.
                for (uint32_t c = 0; c < format.channels; ++c)
                    putSample(output[std::min(c, channels - 1)][f], to + c * sampleBytes, sampleBytes);
            }
            written += static_cast<uint32_t>(got);
            continue;
        }
        if (fed < pendingFrames) {
            const size_t required = stretcher->framesRequired();
            // When the stretcher names no amount, a quarter of the buffer is fed to keep the loop
            // moving.
            feed(player, required > 0 ? required : TimeStretcher::maxProcessFrames / 4);
            continue;
        }
        if (!inputEnded)
            break; // a block is needed
        if (finalGiven) {
            // The final input was processed and nothing more came.
            isDrained = true;
            break;
        }
        // The input ended without a closing mark, through endInput or an empty last block. This
        // call of zero frames gives it, and the next passes collect what is still held.
        stretcher->process(inputPointers.data(), 0, true);
        finalGiven = true;
    }
    return written;
}

} // namespace tonalyx
