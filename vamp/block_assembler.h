// Turns what a plugin host hands over (one buffer of floats in [-1, 1] per channel, a
// block every step) into the analyser's blocks: 16-bit interleaved little-endian PCM,
// blockLength frames each, one after the other. Each host block gives its first step
// frames (the frames after them come again in the next host blocks), so any block and
// step a host asks for give the analyser the same stream, as long as the step is not
// longer than the block.
#pragma once

#include <cstdint>
#include <vector>

namespace tonalyx {

class BlockAssembler {
public:
    // A sample as 16-bit PCM: times 32768, rounded to the nearest (halves away from 0),
    // clipped to -32768 .. 32767. A 16-bit recording read as floats (the sample over 32768)
    // comes back exactly; NaN is taken as silence.
    static int16_t pcmOf(float sample);

    void prepare(int32_t channels, int32_t blockLength, int32_t step);
    // Forgets what was taken (a new stream), keeping the shape.
    void clear();

    // One host block: the first step frames of each channel.
    void append(const float* const* channels);
    // A whole block is ready.
    bool ready() const;
    // The next ready block and its first frame in the stream, until drop().
    const uint8_t* block() const { return pending.data(); }
    int64_t blockStart() const { return handedOut; }
    void drop();
    // After the last host block: what is left, padded with silence to a whole block; false
    // when nothing is left.
    bool padRemainder();
    // Frames taken from the host so far.
    int64_t framesTaken() const { return taken; }

private:
    int32_t channelCount = 1;
    int32_t length = 0;
    int32_t stepFrames = 0;
    std::vector<uint8_t> pending; // interleaved bytes not yet dropped
    int64_t handedOut = 0;        // stream frame of the first pending frame
    int64_t taken = 0;
};

} // namespace tonalyx
