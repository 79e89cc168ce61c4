// The recording a command-line run or a Python call analyses: a 16- or 24-bit PCM WAV file
// as it is, any other audio file (MP3, FLAC, Ogg, M4A, float or 8-bit WAV, ...) converted
// first with the program's converter into the per-user cache, and removed from there again
// afterwards.
#pragma once

#include <string>

namespace tonalyx {

class RecordingInput {
public:
    RecordingInput() = default;
    ~RecordingInput();
    RecordingInput(const RecordingInput&) = delete;
    RecordingInput& operator=(const RecordingInput&) = delete;

    // Takes the file as it is or converts it. False with the reason.
    bool prepare(const std::string& source, std::string& reason);

    const std::string& wavePath() const { return wave; }
    bool converted() const { return !convertedFile.empty(); }
    // What was done, for the user ("converted from FLAC by ffmpeg"); empty when nothing.
    const std::string& note() const { return what; }

private:
    std::string wave;
    std::string convertedFile; // in the cache, removed with this object
    std::string what;
};

// True for a file the engine reads as it is: a 16- or 24-bit PCM WAV with a data chunk.
bool isAnalysableWave(const std::string& path);

} // namespace tonalyx
