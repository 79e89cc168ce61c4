// A real-time time stretcher and pitch shifter for the sound of a play run: planar
// float frames in, the same sound slower or faster and higher or lower out. It lives
// in a module of its own (audio/rubberband, on Rubber Band), loaded the first time a
// run plays at another speed or pitch, so that scans and plain play runs never load it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tonalyx {

// The stretch module and the function in it that makes a stretcher.
inline constexpr const char* stretchModuleFile = "libtonalyx-stretch.so";
inline constexpr const char* stretchModuleEntry = "tonalyxMakeTimeStretcher";

class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;

    // speed: song frames per heard frame (0.5 is half speed); pitch: the factor every
    // frequency is multiplied by. May change between process calls.
    virtual void setRatios(double speed, double pitch) = 0;
    // Forgets all input, as at construction (a seek); the start pad is due again.
    virtual void reset() = 0;
    // Silent frames to feed before the first real ones, and output frames to drop then,
    // so that the output lines up with the input.
    virtual size_t startPad() const = 0;
    virtual size_t startDelay() const = 0;
    // Input frames that the next process call wants; never more than maxProcessFrames.
    virtual size_t framesRequired() const = 0;
    virtual void process(const float* const* input, size_t frames, bool final) = 0;
    // Output frames ready; -1 once the final input has been processed and all taken.
    virtual int64_t available() const = 0;
    virtual size_t retrieve(float* const* output, size_t frames) = 0;

    static constexpr size_t maxProcessFrames = 1024;
};

// A stretcher for the rate and channel count (1 or 2), at speed 1 and pitch 1; null with
// the reason in problem when the module cannot be loaded.
std::unique_ptr<TimeStretcher> makeTimeStretcher(uint32_t sampleRate, uint32_t channels,
                                                 std::string& problem);

} // namespace tonalyx
