// aubio's beat tracker (aubio_tempo, its "default" onset function, a frame of 1024 and a
// hop of 512 as its command-line tool uses them) over a recording, for the comparison of
// beat trackers in bench_beat_tracking: the beats it reports, in seconds.
#pragma once

#include <filesystem>
#include <vector>

namespace tonalyx {

// Throws TextException as recordingBeats when the file cannot be read.
std::vector<double> aubioBeats(const std::filesystem::path& wave);

} // namespace tonalyx
