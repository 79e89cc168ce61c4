// The beats and bars of a recording file: its samples read once more, every channel
// averaged to one, through the beat stage (beats/beat_analysis). This is the one entry
// point for whoever wants a recording's BeatTrack: the command line's --beats and
// --beat-sync, the batch, the Python module, the plugin's tests and the desktop's chart
// by bars. A run that asks for no beats never comes here.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>

#include "beats/beat_analysis.h"
#include "core/beat.h"

namespace tonalyx {

// A 16- or 24-bit PCM WAV file (the run's own file, converted where it had to be).
// Throws TextException naming the file and the reason when it cannot be read. When cancel
// is given and turns true, the reading stops and no beats are found.
BeatTrack recordingBeats(const std::filesystem::path& wave, BeatOptions options = {},
                         const std::atomic<bool>* cancel = nullptr);

// The file's samples with every channel averaged to one, -1..1, handed on in blocks in
// order; begin is told the sample rate before the first. Throws as recordingBeats.
void readMonoSamples(const std::filesystem::path& wave, const std::function<void(double sampleRate)>& begin,
                     const std::function<void(const float* samples, size_t count)>& take);

} // namespace tonalyx
