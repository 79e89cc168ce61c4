// The sound of a play run at another speed or pitch: the song's blocks, as the play loop
// reads and analyses them, go through a time stretcher (audio/time_stretcher) and come
// out as the device's frames. Each part of the file fed in is noted with the player
// with the device frames it becomes, so that the heard frame stays a frame of the file.
// The play loop's thread alone uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/time_stretcher.h"
#include "core/wave_format.h"

namespace tonalyx {

class WavePlayer;

// Frames of a block that come from one stretch of the file (a loop's wrap starts another).
struct FilePiece {
    int64_t fileStart = 0;
    int64_t frames = 0;
};

// The stretcher's speed and pitch factors for a speed in percent and a pitch in semitones.
double speedFactor(int32_t speedPercent);
double pitchFactor(int32_t semitones);

class StretchedSound {
public:
    explicit StretchedSound(const WaveFormat& format);
    ~StretchedSound();

    // Makes the stretcher (loading its module the first time) at the speed and pitch,
    // ready for a stream; false with the reason in problem.
    bool start(int32_t speedPercent, int32_t semitones, std::string& problem);
    bool started() const { return stretcher != nullptr; }
    // From the next frames fed on.
    void setRatios(int32_t speedPercent, int32_t semitones);
    // A new stream (a seek): what was fed or is pending is dropped.
    void restart();

    // The next block: frames of 16- or 24-bit PCM from pieces of the file; bytes stay
    // valid until the block is used up. last: no block follows.
    void setBlock(const uint8_t* bytes, int64_t frames, const std::vector<FilePiece>& pieces, bool last);
    // No more input: what the stretcher holds comes out.
    void endInput();
    // True when the pending block is used up and the input has not ended.
    bool needsBlock() const { return !inputEnded && pendingFrames == fed; }
    // True once the input ended and every frame came out.
    bool drained() const { return isDrained; }

    // Writes up to frames device frames of PCM into output, feeding the pending block as
    // needed; gives the frames written (fewer when it needs a block or has drained).
    uint32_t produce(WavePlayer& player, uint8_t* output, uint32_t frames);

private:
    void feedPadding();
    void feed(WavePlayer& player, size_t frames);

    WaveFormat format;
    uint32_t channels = 1;
    uint32_t sampleBytes = 2;
    std::unique_ptr<TimeStretcher> stretcher;
    double speed = 1.0;
    // Device frames the input fed so far is worth at its speed (rounded where noted).
    double expectedOutput = 0.0;
    size_t delayLeft = 0; // output frames still to drop after the start pad
    std::vector<std::vector<float>> input;
    std::vector<std::vector<float>> output;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;

    const uint8_t* pending = nullptr;
    int64_t pendingFrames = 0;
    int64_t fed = 0;
    std::vector<FilePiece> pendingPieces;
    bool pendingLast = false;
    bool inputEnded = false;
    bool finalGiven = false;
    bool isDrained = false;
};

} // namespace tonalyx
